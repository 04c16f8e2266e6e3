/*
 * Supplies the program's sound player hook, which plays a file on the main thread whichever thread
 * asks. InstallSoundPlayer puts PlayerHook in place; it calls PlayOnMainThread directly or queues
 * it to the application's event loop.
 */
#include "base/widgets/sound_ui.h"
#include "base/system/logs.h"
#include "base/system/ossvc.h"
#include "base/widgets/formkit_ui.h"

#include <QAudioDevice>
#include <QCoreApplication>
#include <QMediaDevices>
#include <QMetaObject>
#include <QSoundEffect>
#include <QThread>
#include <QUrl>
#include <string>

namespace {

// Main thread only: one effect, so a new sound replaces the one playing.
QSoundEffect* g_effect = nullptr;
bool g_noDeviceLogged = false;

bool PlayOnMainThread(const std::string& osPath) {
  if (QMediaDevices::defaultAudioOutput().isNull()) {
    // The flag keeps this to one log line, however many sounds are asked for.
    if (!g_noDeviceLogged) LogSystem("No audio output device: sounds are not played");
    g_noDeviceLogged = true;
    return false;
  }
  if (!g_effect) {
    // Owned by the application object, which deletes it.
    g_effect = new QSoundEffect(QCoreApplication::instance());
    QObject::connect(g_effect, &QSoundEffect::statusChanged, g_effect, [] {
      if (g_effect->status() == QSoundEffect::Error)
        LogSystem("Unable to play sound " + g_effect->source().toLocalFile().toStdString());
    });
  }
  g_effect->stop();
  g_effect->setSource(QUrl::fromLocalFile(Q(osPath)));
  g_effect->play();
  return true;
}

bool PlayerHook(const std::string& osPath) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return false;
  if (QThread::currentThread() == app->thread()) return PlayOnMainThread(osPath);
  // The path is captured by value, since the caller's string may be gone when the queue runs. The
  // true returned then says only that the sound was queued.
  QMetaObject::invokeMethod(
      app, [osPath] { PlayOnMainThread(osPath); }, Qt::QueuedConnection);
  return true;
}

}  // namespace

void InstallSoundPlayer() { SoundPlayer().play = PlayerHook; }
