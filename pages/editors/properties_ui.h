// The properties editor: one modeless window per instrument, showing only
// the controls its kind uses. Changes reach the instrument on "Apply"; the
// spoof ticks, a scaling preset and the chart zoom act at once. A 100 ms
// timer shows the live value and checks the instrument by its id first.
#pragma once
#include <map>
#include <utility>
#include <QDialog>

#include <string>

#include "events/evrecord.h"
#include "pages/instruments/gadget.h"
#include "pages/instruments/gadgetlist.h"
#include "pages/editors/properties.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QSpinBox;
class QTimer;
class SectorPreview;

class TPropertiesForm : public QDialog {
  Q_OBJECT
 public:
  TPropertiesForm(QWidget* owner, Gadget& gadget);
  ~TPropertiesForm() override;

  const GadgetRef& Instrument() const { return gadget_; }

  // The controls (named as the instrument's settings they show).
  QGroupBox* CaptionGBox;
  QLineEdit* ICaption;
  QPushButton *FontButton, *FontColour;
  QLabel* MyFont;
  QGroupBox* NodeGBox;
  QComboBox *Node, *Type;
  QSpinBox* Port;
  QLineEdit *PortName, *Value;
  QCheckBox *SpoofValue, *SpoofJitter;
  QLabel* UrlLabel;
  QLineEdit* URL;
  QPushButton* Internet;
  QGroupBox* PingerGBox;
  QComboBox* Ping_Rate;
  QCheckBox* HTTP;
  QGroupBox* ScaleGBox;
  QComboBox* ConfigSelect;
  QPushButton* ScaleSave;
  QLineEdit* ParserFile;
  QPushButton *ParserBrowse, *ParserEdit;
  QLabel* ScriptError;
  QLabel *RMinLabel, *RMaxLabel;
  QLineEdit *RMin, *RMax, *SMin, *SMax, *Scaled, *Units;
  QCheckBox* Volts;
  QPushButton* DefaultButton;
  QSpinBox* Precision;
  QLabel *PrecisionLabel, *UnitsLabel;
  QGroupBox* ScaleGBox2;
  QLineEdit *RMin2, *RMax2, *SMin2, *SMax2;
  QGroupBox* GraphGBox;
  QLineEdit* LogName;
  QPushButton* LogDefault;
  QComboBox *Interval, *LogCycle;
  QSpinBox *Zoom, *NumPorts, *Fill, *ColourSel;
  QCheckBox* Alternate;
  QLabel* ChanSwatch;
  QPushButton* ChangeColour;
  QCheckBox *Transparent, *Centered, *SysLog, *Editable;
  QLineEdit* GlyphFile;
  QPushButton* GlyphBrowse;
  QLabel* ImageLabel;
  QLineEdit* Image_or_script_file;
  QPushButton *ImageBrowse, *ImageEdit;
  QComboBox* Refresh;
  QSpinBox* ClickScreen;
  QPushButton* NeedleColourButton;
  QSpinBox *NeedleShape, *SectorOffset, *SectorWidth;
  QGroupBox* SectorGBox;
  SectorPreview* Preview;
  QSlider *SecH, *SecM;
  QPushButton *SetColourH, *SetColourM, *SetColourL;
  QCheckBox* SectorShow;
  QLineEdit* Remark;
  QSpinBox* Page;
  QGroupBox* AlarmGBox;
  QComboBox* Effect;
  QPushButton* Configure;
  QLabel* AlarmSectorsLabel;
  QCheckBox *AlarmL, *AlarmM, *AlarmH;
  QLabel* ReArm;
  QCheckBox *TrackSector, *TrackLed, *LedFlash;
  QPushButton *Apply, *CloseButton, *VideoSrc;
  QCheckBox* Beveled;
  QPushButton *InnerColour, *SetColour;
  QLabel *InnerSwatch, *SetSwatch;
  QTimer* Timer;

  void ApplyClick();
  void CloseClick();
  void DefaultClick();
  void TimerTick();
  void VoltsClick();
  void PresetChosen();
  void LogDefaultClick();
  // The scaling fields as a range; false (fields red) when they do not read.
  bool ReadScaling(ScaleRange& range, ScaleRange& range2);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  // One builder per group or row of the window, top to bottom, then the
  // handlers.
  void Build();
  void BuildCaptionGroup();
  void BuildNodeGroup();
  void BuildUrlRow();
  void BuildPingerGroup();
  void BuildScaleGroup();
  void BuildScaleGroup2();
  void BuildGraphGroup();
  void BuildCheckRow();
  void BuildFileRows();
  void BuildClickRow();
  void BuildSectorGroup();
  void BuildRemarkRow();
  void BuildAlarmGroup();
  void BuildTrackingRow();
  void BuildBottomRow();
  void Connect();
  // A control of a row, placed by LayOut once the unused rows are closed up.
  void Place(QWidget* w, int row, int x, int dy, int width, int height, int control);
  // Apply's file messages, and the controls read for the writing.
  void CheckFiles();
  PropertyEdits ReadEdits(const Gadget& g);
  void FillFrom(Gadget& g);
  void FillScaling(const Gadget& g);
  void FillPresets();
  void LayOut();
  void UpdateVolts();
  void UpdateFontSample();
  void NodeChanged();
  void PortChanged();
  void Pick(uint32_t& colour, QLabel* swatch);
  PortAddress ChosenPort() const;
  bool Shown(int control) const;
  void Browse(QLineEdit* field, const char* folder, const char* filter, const char* ext);
  void EndEditing();
  // A number field shown from a stored value: while its text stays as
  // shown, reading it gives that value exactly (the text shows only a few
  // digits of it). For the raw fields the value is always the count, also
  // while they show volts.
  void ShowNumber(QLineEdit* field, const QString& text, double value);
  bool Unchanged(QLineEdit* field, double& value) const;

  std::map<const QLineEdit*, std::pair<QString, double>> shown_;
  GadgetRef gadget_;
  int kind_ = 0;
  EVEFFECT effect_;
  GadgetFont font_;
  uint32_t colourL_ = 0, colourM_ = 0, colourH_ = 0, needle_ = 0;
  uint32_t inner_ = 0, outer_ = 0;
  uint32_t chan_[8] = {};
  int videoIndex_ = 0;
  PortAddress voltsPort_;  // the port whose volts the raw fields show
  bool built_ = false;
  bool left_ = false;
};

// Opens the editor on the instrument: "Visibility Error!" for one on
// another page than the page on show, nothing for one that is gone.
TPropertiesForm* OpenProperties(Gadget* gadget);
// The open editors (tests and the remote screen).
int OpenPropertiesCount();
// Sets the instrument menu's "Properties of ..." and "Change Face" hooks.
void InstallPropertiesEditor();
