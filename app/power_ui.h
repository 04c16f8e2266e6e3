// Power notices from logind (suspend, resume) and UPower (battery, power
// source) over the system D-Bus; absent without a system bus.
#pragma once
#include <QObject>

class PowerWatcher : public QObject {
  Q_OBJECT
 public:
  explicit PowerWatcher(QObject* parent);
  bool Connected() const { return connected_; }

 private slots:
  void PrepareForSleep(bool suspending);
  void UPowerChanged(const QString& interface, const QVariantMap& changed, const QStringList& invalidated);
  void DisplayDeviceChanged(const QString& interface, const QVariantMap& changed, const QStringList& invalidated);

 private:
  bool connected_ = false;
  bool batteryLowLogged_ = false;
};
