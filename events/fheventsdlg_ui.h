// The Fieldhub events editor ("Fieldhub Events"): the 32 events one node
// holds, written back to the node with command 19. Main thread only.
#pragma once
#include <QDialog>

#include "events/events.h"

class FH_Node;
class QCheckBox;
class QCloseEvent;
class QComboBox;
class QDateEdit;
class QLineEdit;
class QPushButton;
class QTimeEdit;
class QTimer;
class QWidget;

class TFastEventsDlg : public QDialog {
 public:
  explicit TFastEventsDlg(QWidget* owner);
  ~TFastEventsDlg() override;

  static TFastEventsDlg* Open();
  // The node chosen, or -1 when no node with event slots can be chosen.
  int SelectedNode() const;
  FH_Node* Driver() const;

  void FillEventList();
  void ShowEvent(int index);
  void ShowCauses();
  void RefreshTimer();
  // True when the event was stored (and sent when the node has a driver).
  bool SaveClick();
  void DeleteEvent();
  // Asks to save a changed event; false when the editor must stay on it.
  bool EditWarn();
  void IDEdit(int item);
  void BoxEdit();
  void TTypeChange();
  void CloseEventForm();
  // Escape closes as the Close button does.
  void reject() override;
  int Editing() const { return editing_; }

  QComboBox *Node, *Event_ID, *TType;
  QLineEdit* Ename;
  QCheckBox* EventEnabled;
  QPushButton *Save, *Delete, *Close, *WebMgr;
  QLineEdit *Cname[kFhEventCauses], *V[kFhEventCauses];
  QPushButton* EditCause[kFhEventCauses];
  QComboBox* EffectType[kEventEffects];
  QPushButton* EffectEdit[kEventEffects];
  QDateEdit* Date;
  QTimeEdit* Time;
  QCheckBox* Day[7];
  QTimer* Timer1;

 protected:
  // Closing, by the Close button or the window, asks to save first; a
  // refused or unanswered save keeps the editor open.
  void closeEvent(QCloseEvent* event) override;

 private:
  // The name, enable, days and time cause shown, into the edit copy.
  void StoreControls();
  void ReadEventDays();
  void ShowEventDays(bool fill);
  int Base() const;
  int editing_ = -1;
  int shownNode_ = -1;  // the node whose events are shown
};

void OpenFieldhubEventsDialog(QWidget* owner);
// The Fieldhub effect editors: presets of the node's driver, the node fixed.
void EditFhEffect(QWidget* owner, int node, EVEFFECT& effect);
