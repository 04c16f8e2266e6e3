// The cause editor ("Event Cause Configuration") over one cause of the edit
// copy. Not modal; one at a time. Main thread only.
#pragma once
#include <QDialog>
#include <memory>
#include <string>

#include "nodes/scaling.h"

class EVCAUSE;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTimer;
class QVBoxLayout;
class TFastEventsDlg;

// What a clicked instrument gives the cause editor.
struct CauseImport {
  PortAddress point{0, 0, 0};
  std::string caption;  // the first part of the instrument's caption
  std::string scaler;
  bool volts = false;
  ScaleRange range{0, 4095, 0.0, 5.0};
  bool hasAlarm = false;  // only then are the sector limits used
  int secM = 333, secH = 666;
};

class TCauseForm : public QDialog {
 public:
  TCauseForm(int cause, QWidget* owner);
  ~TCauseForm() override;

  static TCauseForm* Open();
  void ShowRanges();
  void RefreshTimer();
  void OKClick();
  void DeleteClick();
  void VoltsClick();
  void AlwaysTrueClick();
  void SetPointSourceChange();
  void Import(const CauseImport& from);
  // Closes without storing.
  void Release();

  QLineEdit* CName;
  QCheckBox* AlwaysTrue;
  QGroupBox *DataGBox, *ScaleGBox, *SetGBox;
  QComboBox *Node, *Type;
  QSpinBox* Port;
  QLineEdit *Value, *RMin, *RMax, *SMin, *SMax, *Scaler, *Units;
  QCheckBox* Volts;
  QLineEdit *Lower, *Upper, *RLower, *RUpper;
  QComboBox *SetPointSource, *Hysteresis;
  QPushButton *OK, *Close, *Delete, *Browse;
  QTimer* Timer1;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  // One builder per group of the window, top to bottom.
  void BuildNameRow(QVBoxLayout* top);
  void BuildDataGroup(QVBoxLayout* top);
  void BuildScaleGroup(QVBoxLayout* top);
  void BuildSetPointGroup(QVBoxLayout* top);
  void BuildButtonRow(QVBoxLayout* top);
  void ShowCause();
  void Connect();

  PortAddress Chosen() const;
  // The cause as the controls describe it: the edited cause itself until the
  // port, the script or the ranges shown differ from it (an import, a new
  // port), then a copy with those, so that Value shows what OK would store.
  EVCAUSE& Shown();
  EVCAUSE& cause_;
  std::unique_ptr<EVCAUSE> preview_;
  ScaleRange range_;    // what the scaling edits show
  TFastEventsDlg* fh_;  // the Fieldhub editor the cause belongs to, or none
  bool imported_ = false;
  CauseImport import_;
};

// An instrument was clicked: 1 when the cause editor is open and took it.
int PickInstrumentForCause(const CauseImport& from);
