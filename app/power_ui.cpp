/*
 * Turns D-Bus signals about sleep and power into the event codes that HandlePowerBroadcast takes.
 * The constructor subscribes the slots; without a system bus it returns early and no notice ever
 * arrives.
 */
#include "app/power_ui.h"
#include "app/mainform_ui.h"

#include <QDBusConnection>
#include <QVariantMap>

namespace {
const char* const kLogin = "org.freedesktop.login1";
const char* const kUPower = "org.freedesktop.UPower";
const char* const kProps = "org.freedesktop.DBus.Properties";
constexpr uint kWarningLow = 3;  // UPower WarningLevel: low, critical, action
}  // namespace

PowerWatcher::PowerWatcher(QObject* parent) : QObject(parent) {
  QDBusConnection bus = QDBusConnection::systemBus();
  if (!bus.isConnected()) return;
  // Only this subscription decides Connected; the results of the UPower ones are not kept. SLOT
  // signatures are matched as text at run time, so a changed slot must be changed here too.
  connected_ = bus.connect(kLogin, "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep", this,
                           SLOT(PrepareForSleep(bool)));
  bus.connect(kUPower, "/org/freedesktop/UPower", kProps, "PropertiesChanged", this,
              SLOT(UPowerChanged(QString, QVariantMap, QStringList)));
  bus.connect(kUPower, "/org/freedesktop/UPower/devices/DisplayDevice", kProps, "PropertiesChanged", this,
              SLOT(DisplayDeviceChanged(QString, QVariantMap, QStringList)));
}

void PowerWatcher::PrepareForSleep(bool suspending) { HandlePowerBroadcast(suspending ? kPowerSuspend : kPowerResume); }

void PowerWatcher::UPowerChanged(const QString&, const QVariantMap& changed, const QStringList&) {
  // Only the key's presence counts, so plugging in and unplugging send the same event.
  if (changed.contains(QStringLiteral("OnBattery"))) HandlePowerBroadcast(kPowerStatusChange);
}

void PowerWatcher::DisplayDeviceChanged(const QString&, const QVariantMap& changed, const QStringList&) {
  const auto it = changed.find(QStringLiteral("WarningLevel"));
  if (it == changed.end()) return;
  const bool low = it->toUInt() >= kWarningLow;
  // Reports the step into the low range only: levels 1, 3, 4, 1, 3 give two notices, one at each
  // 3.
  if (low && !batteryLowLogged_) HandlePowerBroadcast(kPowerBatteryLow);
  batteryLowLogged_ = low;
}
