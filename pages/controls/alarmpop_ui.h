// The alarm pop-up: a small red window that stays on top, shows when an
// alarm was raised and its text, may play a sound, and waits for an
// operator to acknowledge or cancel it. Main thread.
#pragma once
#include <QWidget>
#include <string>

#include "base/system/locks.h"
#include "pages/instruments/gadgethold.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

class TAlarmPop : public QWidget {
  Q_OBJECT
 public:
  // Use OpenAlarmPop: a pop-up past the limit is never shown.
  TAlarmPop(const std::string& text, AlarmAnswerRef answer, const std::string& soundFile);
  ~TAlarmPop() override;

  void OkClick();
  void CancelClick();
  void Timer1Timer();
  const std::string& ShownText() const { return shown_; }

  QLabel* Text;
  QPushButton* OK;
  QPushButton* Cancel;
  QCheckBox* PlaySound;
  QLineEdit* AutoReArm;
  QTimer* Timer1;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void Answer(int value, const char* verb);
  void ShowReArm();
  std::string shown_;
  AlarmAnswerRef answer_;
  GadgetHold owner_;
  bool answered_ = false;
};

// Opens a pop-up for the text; the owner instrument is the one whose alarm
// effect runs now. None when 19 are open already (the answer stays -1).
TAlarmPop* OpenAlarmPop(const std::string& text, AlarmAnswerRef answer, const std::string& soundFile);
// The pop-ups on show, oldest first.
std::vector<TAlarmPop*> OpenAlarmPops();
void CloseAllAlarmPops();
// Installs the pop-up as the alarm queue's and the alarm effect's window,
// cascading over the main window.
void InstallAlarmPopups(QWidget* mainWindow);
// Frees the pop-ups still open; no more are shown.
void RemoveAlarmPopups();
