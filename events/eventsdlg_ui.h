// The events editor ("Events Dialogue") over the edit copy, and its timer
// form. Main thread only.
#pragma once
#include <QDialog>

#include "events/events.h"

class QCheckBox;
class QCloseEvent;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTimeEdit;
class QTimer;

class TTimerForm : public QDialog {
 public:
  enum Result { kResultOk = 1, kResultReset = 2, kResultCancel = 0 };
  explicit TTimerForm(QWidget* owner);
  void CheckBoxClick();

  QRadioButton *OnDate, *AtTime, *Period, *Disable;
  QDateEdit* Date;
  QTimeEdit* Time;
  QPushButton *Ok, *Reset;
};

class TEventsDlg : public QDialog {
 public:
  explicit TEventsDlg(QWidget* owner);
  ~TEventsDlg() override;

  void FillEventList();
  void ShowEvent(int index);
  void RefreshTimer();
  // True when the event was stored.
  bool ApplyClick();
  // Asks to save a changed event; false when the editor must stay on it.
  bool EditWarn();
  void IDEdit(int index);
  void DeleteEvent();
  void CloseEventForm();
  // Escape closes as the Close button does.
  void reject() override;
  void EditTimer(bool on);
  int Editing() const { return editing_; }

  // The open editor, or none.
  static TEventsDlg* Open();

  QComboBox* Event_ID;
  QLineEdit* Ename;
  QCheckBox *EventEnabled, *Log;
  QPushButton *Apply, *Delete, *Close;
  QLabel *EvLED, *ActiveLED;
  QLabel *LED[kEventCauses], *T[kEventCauses];
  QLineEdit *Cname[kEventCauses], *V[kEventCauses];
  QCheckBox *NEG[kEventCauses], *AND[kEventCauses], *OR[kEventCauses];
  QPushButton* EditCause[kEventCauses];
  QComboBox* EffectType[kEventEffects];
  QPushButton* EffectEdit[kEventEffects];
  QCheckBox* Day[7];  // Sunday first
  QGroupBox* TimeBox;
  QLabel *TOn, *TOff, *CountDown;
  QPushButton *OnTimer, *OffTimer;
  QTimer* Refresh;

 protected:
  // Every close (Close, Escape, the window's close button) runs what Close
  // runs: the save question, which may keep the editor open, then the purge
  // of unused events.
  void closeEvent(QCloseEvent* event) override;

 private:
  void ShowEventDays(bool fill);
  void ReadEventDays();
  void StoreControls();
  int editing_ = 0;
};

// The day boxes shared by both events editors, Sunday first: today's in red,
// all disabled for an on-date timer; fill ticks them from the mask.
QGroupBox* MakeDayBoxes(QCheckBox* boxes[7]);
void ShowDayBoxes(QCheckBox* const boxes[7], const char* days, bool fill, bool onDate);
void ReadDayBoxes(QCheckBox* const boxes[7], char* days);

// Edit > QEL Events: opens the editor unless an events editor is open.
void OpenEventsDialog(QWidget* owner);

// Days since 30 Dec 1899 to and from the pickers' date and time.
double PickerTime(const QDateEdit* date, const QTimeEdit* time);
void SetPickers(QDateEdit* date, QTimeEdit* time, double t);
