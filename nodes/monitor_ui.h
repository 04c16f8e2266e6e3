// The raw data windows (any number) and the single comms monitor.
#pragma once
#include <QDialog>
#include <cstdint>
#include <vector>

#include "nodes/monitor.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTextEdit;
class QTimer;

class TViewData : public QDialog {
 public:
  TViewData(QWidget* owner, int node);
  ~TViewData() override;

  // One refresh; the timer calls it every 100 ms.
  void Refresh();
  uint8_t SelectedType() const;
  void SaveClick();

  QComboBox* Box;
  QRadioButton *Inputs, *Outputs, *Switches, *Binaries, *States, *Internal, *QEL_Var;
  QSpinBox* Reg;
  QLabel* LReg;
  QLineEdit* V[16];
  QLabel* L[16];
  QCheckBox *RawData, *EditNames;
  QPushButton *Save, *Close;
  QTimer* Timer;

 private:
  int lastStart_ = 0;  // 0 forces a refresh
  // Whose names the edits show: the node object (its serial) and the
  // clearing of the QEL variable names they were read after.
  uint64_t namesOf_ = 0, namesCleared_ = 0;
  bool saveRequest_ = false;
};

// The open raw data windows, newest first.
const std::vector<TViewData*>& ViewDataWindows();

class TViewMsg : public QDialog {
 public:
  explicit TViewMsg(QWidget* owner);
  ~TViewMsg() override;

  // Appends the queued lines; the timer calls it every 100 ms.
  void DrainQueue();
  void UpdateSocksAndQueueLength();
  void StopClick();
  void ClearClick();
  // An empty screen, running.
  void Reset();
  int LineCount() const { return lines_; }

  QComboBox* Node;
  QPushButton *Stop, *Clear, *Close;
  QCheckBox* Log;
  QLineEdit *TXQLen, *Socks;
  QTextEdit* Screen;
  QTimer* Timer1;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  int lines_ = 0;
  bool stopped_ = false;
};

// Opens the monitor (or brings it up) on all nodes or on the node.
TViewMsg* ShowCommsWindow(QWidget* owner, int node, bool all);
TViewMsg* CommsWindow();
