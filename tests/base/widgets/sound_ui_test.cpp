/*
 * Plays a generated WAV file through the installed sound player and checks the return values and
 * the log. The expected results depend on whether the machine has an audio output, so the test
 * passes with or without one.
 */
#include "base/widgets/sound_ui.h"
#include "base/system/logs.h"
#include "base/system/ossvc.h"
#include "support/test_support.h"

#include <QAudioDevice>
#include <QCoreApplication>
#include <QMediaDevices>
#include <QString>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace {

// The sound back end complains on machines without a sound server.
QtMessageHandler g_previous = nullptr;
// Drops the two kinds of sound server message and hands the rest to the handler that was installed
// before.
void QuietPulse(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (message.contains("PulseAudio") || message.contains("pa_context")) return;
  if (g_previous) g_previous(type, context, message);
}

// Writes the low byte first, as WAV needs: 16000 in 4 bytes is 80 3E 00 00.
void Put(std::string& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// 0.1 s of silence, 8 kHz, 16-bit mono.
std::string SilentWav() {
  const uint32_t samples = 800, data = samples * 2;
  std::string w = "RIFF";
  // The RIFF size leaves out its own first 8 bytes: 36 bytes of headers plus 1600 of samples make
  // 1636.
  Put(w, 36 + data, 4);
  w += "WAVEfmt ";
  Put(w, 16, 4);
  Put(w, 1, 2);
  Put(w, 1, 2);
  Put(w, 8000, 4);
  // Bytes per second: 8000 samples of 2 bytes.
  Put(w, 16000, 4);
  Put(w, 2, 2);
  Put(w, 16, 2);
  w += "data";
  Put(w, data, 4);
  w.append(data, '\0');
  return w;
}

class SoundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Installed before the player, so that messages from its start are filtered too.
    g_previous = qInstallMessageHandler(QuietPulse);
    SetSystemLogPath("");
    InstallSoundPlayer();
  }
  void TearDown() override {
    SoundPlayer().play = nullptr;
    qInstallMessageHandler(g_previous);
  }
  std::string LogText() const { return home.logs(); }
  static size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  }
  TempHome home;
};

TEST_F(SoundTest, PlaysOrFailsQuietlyWithOneLogLine) {
  home.write("media/ding.wav", SilentWav());
  EXPECT_FALSE(PlaySoundFile(""));
  EXPECT_FALSE(PlaySoundFile("media\\missing.wav"));

  const bool device = !QMediaDevices::defaultAudioOutput().isNull();
  EXPECT_EQ(PlaySoundFile("media\\ding.wav"), device);
  EXPECT_EQ(PlaySoundFile("media\\ding.wav"), device);  // replaces the first
  // From another thread the sound is handed to the main thread.
  bool fromWorker = false;
  // A worker gets true once the sound is handed over, even without a device; the playing happens
  // in processEvents. The join makes the flag readable.
  std::thread([&] { fromWorker = PlaySoundFile("media\\ding.wav"); }).join();
  EXPECT_TRUE(fromWorker);
  QCoreApplication::processEvents();

  const size_t lines = Count(LogText(), "No audio output device");
  // Without a device the three attempts share one log line.
  EXPECT_EQ(lines, device ? 0u : 1u) << LogText();
}

}  // namespace
