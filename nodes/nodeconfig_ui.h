// The node configuration dialog and the Fieldhub conversions editor.
#pragma once
#include <QDialog>
#include <QPointer>

#include "nodes/nodeconfig.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTimer;
class FH_Node;
class TConversions;

// A round LED: green while lit, grey otherwise.
class TNodeLed : public QWidget {
 public:
  explicit TNodeLed(const QString& caption, QWidget* parent = nullptr);
  void SetLit(bool lit);
  QSize sizeHint() const override { return QSize(16, 16); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool lit_ = false;
};

class TFH_DlgForm : public QDialog {
 public:
  explicit TFH_DlgForm(QWidget* owner);
  ~TFH_DlgForm() override;

  void BoxChange();
  void ProtChange();
  void OkClick();
  void DeleteClick();
  void GetConfigClick();
  void SetConfigClick();
  void DelConfigClick();
  void WebMgrClick();
  void InternetClick();
  void COMsClick();
  void ScalingClick();
  void Timer1Timer();
  void ClearFields();
  COMMS* SelectedNode() const;
  // The fields as they stand.
  NodeDialogFields Fields() const;
  void ShowFields(const NodeDialogFields& f);
  // The fields a get sequence brings from the device.
  void ShowDeviceFields(const NodeDialogFields& f);

  QSpinBox* Box;
  QComboBox* Prot;
  QLineEdit* NodeName;
  TNodeLed* OnLine;
  QGroupBox *FieldhubBox, *ModBusBox, *SerialBox, *ModBusConfigBox, *ModBus_IPBox, *VellemanBox;
  QLineEdit* FieldhubIP;
  QPushButton *Internet, *SetConfig, *GetConfig, *WebMgr, *DelConfig, *Scaling;
  QLineEdit* SW_Version;
  QComboBox* TimeZone;
  QLineEdit *SMTP, *NTP_IP, *FTP_IP, *FTP_User, *FTP_Pass, *FTP_Dir;
  QComboBox *Baud, *Parity;
  QSpinBox *DataBits, *StopBits, *COM;
  TNodeLed *DSR, *CTS, *RI, *RLSD, *RTS, *DTR;
  QLineEdit *ModBusAddr, *InFSDV, *OutFSDV;
  QPushButton* COMs;
  QCheckBox* FullDuplex;
  QLineEdit* ModBusIP;
  QSpinBox* VAddr;
  QLineEdit* Poll;
  QPushButton *OK, *Delete, *Close;
  QTimer* Timer1;
  QPointer<TConversions> conversions;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  // One builder per group of the dialog, top to bottom.
  QGroupBox* BuildSelectionGroup();
  QGroupBox* BuildFieldhubGroup();
  QGroupBox* BuildFieldhubIpGroup();
  QGroupBox* BuildFieldhubTransferGroup();
  QGroupBox* BuildFieldhubMiscGroup();
  QGroupBox* BuildModBusGroup();
  QGroupBox* BuildSerialGroup();
  QGroupBox* BuildModBusConfigGroup();
  QGroupBox* BuildModBusTcpGroup();
  QGroupBox* BuildVellemanGroup();
  QHBoxLayout* BuildButtonRow();
  void Connect();
  void ShowStart();

  bool getConfigSeen_ = false;  // the shown node's get sequence was running
};

// The ten slot items of the node.
void FillConversionList(QComboBox* combo, const FH_Node& fh);

// Opens the dialog (one at a time; a second call raises it).
TFH_DlgForm* OpenNodeConfigDialog(QWidget* owner);

class TConversions : public QDialog {
 public:
  TConversions(QWidget* owner, FH_Node& fh);

  void SelectChange();
  void OKClick();
  void DeleteClick();
  void ShowSlot();
  int SelectedSlot() const;

  QComboBox* Select;
  QLineEdit *Name, *Units, *RMin, *RMax, *SMin, *SMax;
  QCheckBox *Inputs, *Outputs;
  QCheckBox* IP[16];
  QCheckBox* OP[16];
  QPushButton *OK, *Delete, *Close;
  uint16_t node;  // the node of the driver edited

 private:
  FH_Node* Driver() const;  // none once the node lost its Fieldhub driver
};
