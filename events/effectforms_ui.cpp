// The effect editors of local events and instruments: one modal dialog per
// effect kind, writing back only when it ends with its OK button.
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>
#include <exception>

#include "base/messaging/email.h"
#include "base/widgets/filedialogs_ui.h"
#include "base/widgets/formkit_ui.h"
#include "base/system/locks.h"
#include "base/dialogs/msgbox.h"
#include "base/widgets/number_edits_ui.h"
#include "base/text/numbers.h"
#include "base/system/ossvc.h"
#include "base/dialogs/picklists.h"
#include "base/widgets/picklists_ui.h"
#include "base/messaging/sms.h"
#include "events/editor.h"
#include "events/eventforms_ui.h"
#include "events/eventsdlg_ui.h"
#include "events/fheventsdlg_ui.h"
#include "nodes/fieldhub/fh_node.h"
#include "nodes/nodetable.h"
#include "events/events.h"
#include "nodes/nodecombos_ui.h"
#include "nodes/ports.h"
#include "nodes/scaling.h"

namespace {

// The results a button hands to done(). Cancel and Close use 0, which is QDialog::Rejected, so
// leaving with Esc reads as cancelling. kClear ends exec() too, but the message and serial editors
// answer it by emptying the fields and opening again.
constexpr int kOk = 1, kClear = 2;
// SendTestEmail puts this subject in its record and EditEmail compares against it to label the
// button "Send", so both have to use the same constant.
const char* const kTestSubject = "Test Email from QEL";
// Also compared after the dialog: a recipient still equal to this text means nobody was entered,
// and nothing is queued.
const char* const kPlaceholder = "Put recipient Here";

// A modal dialog with a form of fields and a row of buttons.
struct Form {
  // Held by value, so it goes with the Form. Widgets are made without a parent and become the
  // dialog's children once they are in its layouts.
  QDialog dlg;
  QVBoxLayout* top;
  QFormLayout* fields;
  QHBoxLayout* buttons;
  // The button handlers capture this, so a copied or moved Form would leave them pointing at the
  // wrong object.
  Form(const Form&) = delete;
  Form& operator=(const Form&) = delete;
  Form(QWidget* owner, const char* caption) : dlg(owner) {
    dlg.setWindowTitle(caption);
    top = new QVBoxLayout(&dlg);
    fields = new QFormLayout;
    buttons = new QHBoxLayout;
    top->addLayout(fields);
    top->addLayout(buttons);
  }
  QPushButton* Button(const char* text, int result) {
    QPushButton* b = MakeDialogButton(nullptr, "", text);
    buttons->addWidget(b);
    // done() ends exec() and hides the dialog without destroying it; the fields keep their
    // contents, which lets an editor call Exec again after a refused entry.
    QObject::connect(b, &QPushButton::clicked, &dlg, [this, result] { dlg.done(result); });
    return b;
  }
  // atCorner: placed, then its frame (a drawn caption included) moved to
  // 10, 10 of the screen's free area.
  int Exec(QWidget* owner, int offset, bool atCorner = false) {
    PlaceDialogNear(&dlg, owner, offset);
    if (atCorner)
      if (QScreen* screen = dlg.screen()) {
        // The margins are added because the move places the content, not the frame: with a frame
        // of 8 on the left and 31 on top, the content goes to 18, 41.
        const QMargins m = DrawnWindowFrame(&dlg);
        MoveOnScreen(&dlg, screen->availableGeometry().topLeft() + QPoint(10 + m.left(), 10 + m.top()));
      }
    EnableSystemMenuItem(&dlg, SC_CLOSE, false);
    return dlg.exec();
  }
};

// fhNode: the Fieldhub node the output is fixed to, or -1.
void EditOutput(EVEFFECT& e, QWidget* owner, int fhNode) {
  Form f(owner, "Output Dialogue");
  QComboBox* box = MakeCombo(nullptr, "Box");
  QComboBox* type = MakeCombo(nullptr, "Type");
  QSpinBox* port = MakeSpin(nullptr, "", 1, 9999);
  QLineEdit* onVal = MakeEdit(nullptr, "On");
  onVal->setMaxLength(16);  // room for the volts a raw value needs to come back unchanged
  QLineEdit* offVal = MakeEdit(nullptr, "Off");
  QCheckBox* offEnable = MakeCheck(nullptr, "", "Enable");
  QRadioButton* inc = MakeRadio(nullptr, "", "Inc");
  QRadioButton* dec = MakeRadio(nullptr, "", "Dec");
  QRadioButton* set = MakeRadio(nullptr, "", "Set");
  // A stored value as the point shows it: volts on an analogue output, the
  // number itself elsewhere (0 or 1 on a digital output).
  auto valueText = [](const PortAddress& at, int32_t raw) {
    if (at.type == ANALOGUE_OUT) return Q(VoltsText(ANALOGUE_OUT, at.node, raw));
    return QString::number(at.type == DIGITAL_OUT ? (raw ? 1 : 0) : raw);
  };
  // What the controls cannot show as stored (a node beyond the list, a
  // port beyond the spin's range) or a failure while filling is said once;
  // the dialog opens with what it could fill.
  bool fillFailed = false;
  try {
    FillNodeCombo(box, 99, "");
    // The fixed node goes into the record before the fields are filled, because valueText and the
    // range check below work from e.point.
    if (fhNode >= 0) e.point.node = static_cast<uint16_t>(fhNode);
    // The list position is the node number. A node past the end of the list shows entry 0 and is
    // reported by the check at the end of the filling.
    box->setCurrentIndex(e.point.node < box->count() ? e.point.node : 0);
    box->setEnabled(fhNode < 0);
    // The types on offer depend on the node, so this has to follow the choice of the node and
    // precede the choice of the type.
    FillPortTypeCombo(type, box->currentIndex(), true);
    type->setCurrentIndex(e.point.type < type->count() ? int(e.point.type) : int(DIGITAL_OUT));
    // Ports are stored from 0 and shown from 1: index 4 shows as 5, and OK subtracts the 1 again.
    port->setValue(e.point.index + 1);
    if (e.point.type == DIGITAL_OUT) {
      // Brings the record in line with what valueText shows for a digital output: a stored 7 shows
      // as 1 and becomes 1.
      e.on_value = e.on_value ? 1 : 0;
      e.off_value = e.off_value ? 1 : 0;
    }
    onVal->setText(valueText(e.point, e.on_value));
    offVal->setText(valueText(e.point, e.off_value));
    (e.inc ? inc : e.dec ? dec : set)->setChecked(true);
    offEnable->setChecked(e.off_enabled);
    if (fhNode >= 0) {
      // shownOff is taken from this field later, so the fixed "0.0" counts as left alone and is
      // not converted into an off value.
      offVal->setText("0.0");
      offVal->setEnabled(false);
      offEnable->setChecked(false);
      offEnable->setEnabled(false);
    }
    // Tests the record and not the controls, which already hold substitutes: the spin turns index
    // 9999, port 10000, into its maximum of 9999.
    fillFailed = e.point.node >= box->count() || e.point.type >= type->count() || e.point.index + 1 > port->maximum();
  } catch (const std::exception&) {
    fillFailed = true;
  }
  if (fillFailed) ShowMessageBox("Event Effect Form error", kMbStyleOk);
  auto* radios = new QHBoxLayout;
  radios->addWidget(inc);
  radios->addWidget(dec);
  radios->addWidget(set);
  f.fields->addRow("Node", box);
  f.fields->addRow("Type", type);
  f.fields->addRow("Port", port);
  f.fields->addRow("On", onVal);
  f.fields->addRow("Off", offVal);
  f.fields->addRow("", offEnable);
  f.fields->addRow("", radios);
  // The texts as first shown, taken after all filling. Comparing with them tells a typed value
  // from an untouched one, so that a stored raw value is not rounded by a trip through its volts
  // text.
  QString shownOn = onVal->text(), shownOff = offVal->text();
  // A value left as shown is shown again as the node and type chosen show
  // it (another node's volts, or the number itself): the text is what OK
  // keeps.
  auto reshow = [&] {
    // Port 0 will do here, since valueText looks at the node and the type only.
    const PortAddress at{static_cast<uint16_t>(box->currentIndex()), 0, static_cast<uint8_t>(type->currentIndex())};
    auto follow = [&](QLineEdit* edit, QString& shown, int32_t raw) {
      // A text that differs was typed by the user and stays as it is when the node or type
      // changes.
      if (edit->text() != shown) return;
      // The remembered text moves along with the field; otherwise the next comparison would take
      // the converted text for typed input.
      shown = valueText(at, raw);
      edit->setText(shown);
    };
    follow(onVal, shownOn, e.on_value);
    if (fhNode < 0) follow(offVal, shownOff, e.off_value);  // a Fieldhub output has no off value
  };
  // activated comes only from a choice by the user, so the periodic renewal of the node list does
  // not refill the types.
  QObject::connect(box, &QComboBox::activated, &f.dlg, [&] {
    // Read before the refill, which replaces the list this index belongs to; OutputTypeOn then
    // gives the type to select on the new node.
    const int kept = type->currentIndex();
    FillPortTypeCombo(type, box->currentIndex(), true);
    type->setCurrentIndex(OutputTypeOn(box->currentIndex(), kept));
    reshow();
  });
  // Unlike activated, this signal also follows changes made by code, such as the return to
  // DIGITAL_OUT after an input type was refused. It is connected after the first filling, when
  // shownOn and shownOff are set.
  QObject::connect(type, &QComboBox::currentIndexChanged, &f.dlg, [&] { reshow(); });
  // Nodes created, removed or renamed while the dialog is open.
  auto* renew = new QTimer(&f.dlg);
  QObject::connect(renew, &QTimer::timeout, box, [box] { RenewNodeCombo(box, 99, false); });
  renew->start(500);
  f.Button("OK", kOk);
  f.Button("Cancel", 0);
  // A refused choice opens the dialog again with the entries still in place. The chosen settings
  // reach the record only after both the type and the port have been accepted.
  for (;;) {
    if (f.Exec(owner, 100, true) != kOk) return;
    const PortAddress p{static_cast<uint16_t>(box->currentIndex()), static_cast<uint16_t>(port->value() - 1),
                        static_cast<uint8_t>(type->currentIndex())};
    if (p.type == ANALOGUE_IN || p.type == DIGITAL_IN) {
      ShowMessageBox("Select only OUTPUT types!", kMbStyleOk);
      type->setCurrentIndex(DIGITAL_OUT);
      continue;
    }
    if (!PortValid(p)) {
      ShowMessageBox(kInvalidPortMessage, kMbStyleOk);
      continue;
    }
    e.point = p;
    // With Set chosen both flags end up 0, which OutputValue takes as writing the value itself
    // instead of stepping.
    e.inc = inc->isChecked();
    e.dec = dec->isChecked();
    e.off_enabled = offEnable->isChecked();
    // A field left as shown keeps its stored value, whatever its text reads
    // as: only what was typed is converted.
    auto read = [&](QLineEdit* edit, const QString& shown, int32_t& value) {
      if (edit->text() == shown) return;
      // The limits keep the cast to int32_t in range, and the cast drops decimals: 2.9 becomes 2.
      // A NaN leaves the stored value as it was, while the other settings are still taken.
      const double v = ValidateNumberEdit(edit, -2147483647.0, 2147483647.0, true);
      if (std::isnan(v)) return;
      value = p.type == ANALOGUE_OUT ? VoltsToRaw(ANALOGUE_OUT, p.node, v) : static_cast<int32_t>(v);
    };
    // The stored values may come from another type, so they are reduced to the two states: a raw
    // 812 turns into 1, 0 stays 0.
    if (p.type == DIGITAL_OUT) {
      e.on_value = e.on_value ? 1 : 0;
      e.off_value = e.off_value ? 1 : 0;
    } else {
      read(onVal, shownOn, e.on_value);
      read(offVal, shownOff, e.off_value);
    }
    // A step on a Fieldhub output is always 1. This has to come after the fields are read, or a
    // typed value would replace it.
    if (fhNode >= 0 && (e.inc || e.dec)) e.on_value = 1;
    return;
  }
}

// Edits which event is enabled or disabled on each edge. The position in the list is itself the
// stored id, so the order of the entries is part of the data format and has to agree with EnDisOf.
void EditEnable(EVEFFECT& e, QWidget* owner) {
  Form f(owner, "Enable Events");
  QComboBox* onId = MakeCombo(nullptr, "OnID");
  QComboBox* offId = MakeCombo(nullptr, "OffID");
  // The kind of list follows from which events dialog is open, not from an argument: 32 events for
  // the Fieldhub dialog, kLocalEvents for the local one.
  const bool fh = TFastEventsDlg::Open() != nullptr;
  const int n = fh ? 32 : TEventsDlg::Open() ? kLocalEvents : 0;
  for (QComboBox* c : {onId, offId}) {
    // Two entries fill ids 0 and 1, so that event i gets 2 * i for Disable and 2 * i + 1 for
    // Enable. "Enable Event 5" is entry 11; EnDisOf turns it into index 11 / 2 - 1 = 4 with enable
    // 1.
    c->addItem("No Action");
    c->addItem("No Action");
    for (int i = 1; i <= n; ++i) {
      c->addItem(QString("Disable") + QString::asprintf(" Event %d", i));
      c->addItem(QString("Enable ") + QString::asprintf(" Event %d", i));
    }
  }
  onId->setCurrentIndex(e.on_id < onId->count() ? e.on_id : 0);
  offId->setCurrentIndex(e.off_id < offId->count() ? e.off_id : 0);
  f.fields->addRow("On Action", onId);
  if (fh) {
    e.off_id = 0;
    offId->setEnabled(false);
  } else {
    f.fields->addRow("Off Action", offId);
  }
  f.Button("Ok", kOk);
  f.Button("Cancel", 0);
  if (f.Exec(owner, 100) != kOk) return;
  e.on_id = static_cast<uint16_t>(onId->currentIndex());
  if (!fh) e.off_id = static_cast<uint16_t>(offId->currentIndex());
}

// The level is kept as the first character of alarm_text, which is also what Equals compares for a
// Fieldhub effect. A text that is empty or starts with anything but '1' to '9' shows as level 1,
// and OK replaces the whole text with the single digit.
void EditAlertLevel(EVEFFECT& e, QWidget* owner) {
  Form f(owner, "Fieldhub Alert");
  QSpinBox* level = MakeSpin(nullptr, "Level", 1, 9);
  const char c = e.alarm_text.empty() ? '0' : e.alarm_text[0];
  level->setValue(c >= '1' && c <= '9' ? c - '0' : 1);
  f.fields->addRow("Level", level);
  f.Button("OK", kOk);
  if (f.Exec(owner, 10) != kOk) return;
  e.alarm_text = std::string(1, static_cast<char>('0' + level->value()));
}

// Browse changes only the edit fields; the record gets both texts on OK. The handler captures
// locals by reference, which holds because exec() runs inside this function.
void EditAlarm(EVEFFECT& e, QWidget* owner) {
  Form f(owner, "Alarm Dialogue");
  QLineEdit* message = MakeEdit(nullptr, "");
  message->setText(Q(e.alarm_text));
  QLineEdit* sound = MakeEdit(nullptr, "");
  sound->setText(Q(e.sound_file));
  QPushButton* browse = MakeDialogButton(nullptr, "", "Browse");
  f.fields->addRow("Message", message);
  f.fields->addRow("Sound File", sound);
  f.fields->addRow("", browse);
  QObject::connect(browse, &QPushButton::clicked, &f.dlg, [&] {
    const std::string file =
        BrowseForFile(&f.dlg, "Media\\Sounds", sound->text().toStdString(), "Sound Files (*.wav)|*.WAV", "WAV");
    // An empty name means no file was chosen; the field keeps its text and nothing is played.
    if (file.empty()) return;
    sound->setText(Q(file));
    PlaySoundFile(file);
  });
  f.Button("Ok", kOk);
  f.Button("Cancel", 0);
  if (f.Exec(owner, 100) != kOk) return;
  e.alarm_text = message->text().toStdString();
  e.sound_file = sound->text().toStdString();
}

// Lists the named SMS centres and selects the given one. A name not in the table selects the first
// entry; with an empty table nothing is selected and currentText() is empty.
void FillSmsc(QComboBox* c, const std::string& selected) {
  c->clear();
  // Held until the function returns, so the table cannot change under the loop for users of the
  // same lock.
  ListLockGuard lock;
  for (const smsc& s : SmscTable.entries)
    if (!s.name.empty()) c->addItem(Q(s.name));
  const int i = c->findText(Q(selected));
  c->setCurrentIndex(i >= 0 ? i : 0);
}

// The preset number: 1..kFhPresets on a Fieldhub node's preset (a number out
// of range reads as the first), a disabled 0 on an effect's own record.
void SetPresetSpin(QSpinBox* spin, bool preset, uint16_t* onId) {
  if (preset) {
    // Corrected in the caller's variable, because the editors use it as an index into the node's
    // presets right afterwards. SetPresetSpin therefore has to run before rec is set.
    if (*onId >= kFhPresets) *onId = 0;
    spin->setRange(1, kFhPresets);
    spin->setValue(*onId + 1);
  } else {
    // onId may be null on this path and is not touched.
    spin->setRange(0, kFhPresets);
    spin->setValue(0);
    spin->setEnabled(false);
  }
}

// The message editor: the effect's own record (fh none, e-mail only), or the
// Fieldhub node's preset *onId, which Save sends to the node with command 17.
// True when it ended with Save.
bool EditEmail(em& own, QWidget* owner, FH_Node* fh = nullptr, uint16_t* onId = nullptr) {
  // Both pointers are needed for a preset; with either missing the editor works on own.
  const bool preset = fh && onId;
  Form f(owner, "Fieldhub Email Dialogue");
  QSpinBox* preSelect = MakeSpin(nullptr, "PreSelect", 0, 99);
  QLineEdit* to = MakeEdit(nullptr, "To");
  QLineEdit* fromEdit = MakeEdit(nullptr, "From");
  QComboBox* smsc = MakeCombo(nullptr, "SMSC");
  QLineEdit* subject = MakeEdit(nullptr, "Subject");
  auto* body = MakeNamed<QPlainTextEdit>(nullptr, "Message");
  QCheckBox* attachEvent = MakeCheck(nullptr, "Attach_Event", "Attach Event");
  QCheckBox* attachImage = MakeCheck(nullptr, "Attach_Image", "Attach Image");
  QLabel* multiMsg = MakeLabel(nullptr, "Multiple destinations may be seperated with  ';' (semi-colon)");
  QLabel* toLabel = MakeLabel(nullptr, "To");
  QLabel* fromLabel = MakeLabel(nullptr, "From");
  auto* fromRow = new QHBoxLayout;
  fromRow->addWidget(fromEdit);
  fromRow->addWidget(smsc);
  auto* attach = new QHBoxLayout;
  attach->addWidget(attachEvent);
  attach->addWidget(attachImage);
  f.fields->addRow("Preset", preSelect);
  f.fields->addRow(toLabel, to);
  f.fields->addRow(fromLabel, fromRow);
  f.fields->addRow("Subject", subject);
  f.fields->addRow("Message", body);
  f.fields->addRow("", attach);
  f.fields->addRow(multiMsg);
  SetPresetSpin(preSelect, preset, onId);
  if (preset) multiMsg->setVisible(false);
  else own.SMS = 0;
  // A pointer, since the preset spin moves it to another of the node's messages while the dialog
  // is open; show and the Save branch follow it.
  em* rec = preset ? &fh->messages[*onId] : &own;
  bool smsMode = false;
  // Switches the form between e-mail and SMS. smsMode also decides which fields Save reads, so the
  // mode must not be changed by altering the widgets alone.
  auto setMode = [&](bool sms) {
    smsMode = sms;
    f.dlg.setWindowTitle(sms ? "Fieldhub SMS" : "Email");
    subject->setEnabled(!sms);
    smsc->setVisible(sms);
    fromEdit->setVisible(!sms);
    toLabel->setText(sms ? "To #" : "To");
    fromLabel->setText(sms ? "SMSC" : "From");
    // Only an empty field gets the prefix, so callers set or clear the recipient before calling
    // setMode.
    if (sms && to->text().isEmpty()) to->setText("+44");
    attachEvent->setEnabled(preset && !sms);
    attachImage->setEnabled(preset && !sms);
  };
  // An empty preset 1..4 is an SMS preset, the others e-mail ones.
  auto smsByNumber = [&] { return preset && preSelect->value() < 5; };
  auto show = [&] {
    // An empty recipient marks an unused preset, whose mode follows its number: an empty preset 3
    // becomes SMS, an empty preset 7 e-mail. A preset with a recipient keeps its stored mode.
    if (preset && rec->To_or_Phone.empty()) rec->SMS = smsByNumber() ? 1 : 0;
    to->setText(Q(rec->To_or_Phone));
    fromEdit->setText(Q(rec->From_or_SMSC.empty() ? GetEmailSettings().from : rec->From_or_SMSC));
    subject->setText(Q(rec->subject));
    body->setPlainText(Q(rec->body));
    attachEvent->setChecked(rec->attach_event);
    attachImage->setChecked(rec->attach_image);
    FillSmsc(smsc, rec->From_or_SMSC);
    // Last, because it looks at the recipient just filled in.
    setMode(rec->SMS != 0);
  };
  show();
  if (preset)
    QObject::connect(preSelect, &QSpinBox::valueChanged, &f.dlg, [&](int n) {
      *onId = static_cast<uint16_t>(n - 1);
      rec = &fh->messages[*onId];
      show();
    });
  f.Button(rec->subject == kTestSubject ? "Send" : "Save", kOk);
  f.Button("Clear", kClear);
  f.Button("Close", 0);
  for (;;) {
    const int r = f.Exec(owner, 10);
    if (r == kClear) {
      if (smsc->count() > 0) smsc->setCurrentIndex(0);
      for (QLineEdit* e : {to, fromEdit, subject}) e->clear();
      body->clear();
      attachEvent->setChecked(false);
      attachImage->setChecked(false);
      // Restores the mode the preset's number implies, after the recipient was cleared so that an
      // SMS form gets its prefix again. The record itself is unchanged until Save.
      setMode(smsByNumber());
      continue;
    }
    if (r != kOk) return false;
    if (smsMode) {
      // Checked before the first write to rec, so a refused number leaves the record whole and the
      // dialog opens again.
      if (!CheckPhoneNumber(to->text().toStdString())) continue;
      rec->From_or_SMSC = smsc->currentText().toStdString();
      rec->subject.clear();
    } else {
      rec->From_or_SMSC = fromEdit->text().toStdString();
      rec->subject = subject->text().toStdString();
    }
    rec->SMS = smsMode ? 1 : 0;
    rec->To_or_Phone = to->text().toStdString();
    rec->body = body->toPlainText().toStdString();
    if (preset) {
      rec->attach_event = attachEvent->isChecked() ? 1 : 0;
      rec->attach_image = attachImage->isChecked() ? 1 : 0;
      // Queued once the record is complete. Only the index of the preset is passed, counted from
      // 0.
      fh->QueueCommand(kFhSetMessage, *onId);
    }
    return true;
  }
}

// The serial message, and with an sms record the SMS destinations; or the
// Fieldhub node's serial preset *onId, which OK sends with command 18.
bool EditSerial(::serial& own, ::sms* sms, QWidget* owner, FH_Node* fh = nullptr, uint16_t* onId = nullptr) {
  const bool preset = fh && onId;
  Form f(owner, sms ? "QEL SMS Effect" : "QEL Serial Port Effect");
  QSpinBox* preSelect = MakeSpin(nullptr, "PreSelect", 0, 99);
  QLineEdit* name = MakeEdit(nullptr, "Name");
  QLineEdit* ascii = MakeEdit(nullptr, "MsgAscii");
  QLineEdit* hex = MakeEdit(nullptr, "MsgHex");
  QSpinBox* com = MakeSpin(nullptr, "COM", 1, 99);
  QLabel* comLabel = MakeLabel(nullptr, "COM");
  QPushButton* coms = MakeDialogButton(nullptr, "", "COMs");
  QComboBox* smsc = MakeCombo(nullptr, "");
  QLineEdit* dest = MakeEdit(nullptr, "SMS_Dest");
  f.fields->addRow("Preset", preSelect);
  f.fields->addRow("Name", name);
  f.fields->addRow("Message", ascii);
  f.fields->addRow("Msg (Hex)", hex);
  f.fields->addRow(comLabel, com);
  f.fields->addRow("", coms);
  if (sms) {
    FillSmsc(smsc, sms->SMSC);
    dest->setText(Q(sms->Dest));
    f.fields->addRow("SMSC", smsc);
    f.fields->addRow("Dest(s) #", dest);
  }
  SetPresetSpin(preSelect, preset, onId);
  // The port is not part of what a preset edits here: the field is disabled, and OK leaves the
  // stored COM alone.
  if (preset) {
    com->setEnabled(false);
    comLabel->setEnabled(false);
  } else {
    name->setEnabled(false);
  }
  ::serial* rec = preset ? &fh->serials[*onId] : &own;
  // The two views follow whichever was typed in last.
  std::string hexSeen, asciiSeen;
  // Hex wins when both views changed. An odd number of hex digits is a pair still being typed and
  // waits: "414" does nothing, "4142" gives "AB". The remembered texts are updated together with
  // the fields, or the two views would convert each other's output in turn.
  auto sync = [&] {
    const std::string h = hex->text().toStdString();
    if (h != hexSeen && h.size() % 2 == 0) {
      hexSeen = h;
      asciiSeen = HexToAscii(h);
      ascii->setText(Q(asciiSeen));
    } else if (ascii->text().toStdString() != asciiSeen) {
      asciiSeen = ascii->text().toStdString();
      hexSeen = AsciiToHex(asciiSeen);
      hex->setText(Q(hexSeen));
    }
  };
  auto show = [&] {
    name->setText(preset ? Q(rec->name) : QString());
    // A stored port outside 1..99 cannot be shown and appears as 1.
    com->setValue(rec->COM >= 1 && rec->COM <= 99 ? rec->COM : 1);
    hex->setText(Q(rec->msg));
    // Only the hex text is stored, so the ASCII view is derived from it here.
    sync();
  };
  show();
  if (preset)
    QObject::connect(preSelect, &QSpinBox::valueChanged, &f.dlg, [&](int n) {
      *onId = static_cast<uint16_t>(n - 1);
      rec = &fh->serials[*onId];
      show();
    });
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, &f.dlg, sync);
  // The views are compared once a second instead of on each key, so the other view follows with a
  // short delay.
  timer.start(1000);
  QObject::connect(coms, &QPushButton::clicked, &f.dlg, [] { ShowMessageBox(ListComPorts(), kMbStyleOk); });
  f.Button("OK", kOk);
  f.Button("Clear", kClear);
  f.Button("Close", 0);
  for (;;) {
    const int r = f.Exec(owner, 10);
    if (r == kClear) {
      name->clear();
      ascii->clear();
      hex->clear();
      com->setValue(1);
      // Two empty fields are in step at once; the remembered texts become empty as well.
      sync();
      continue;
    }
    if (r != kOk) return false;
    // OK may come before the next tick of the timer. Since the message is stored from the hex
    // field, ASCII text typed last has to be converted first.
    sync();
    // With an sms record the destinations must pass before anything is written; a refused list
    // opens the dialog again.
    if (sms && !CheckPhoneList(dest->text().toStdString())) continue;
    rec->name = name->text().toStdString();
    rec->msg = hex->text().toStdString();
    if (!preset) rec->COM = static_cast<uint16_t>(com->value());
    if (sms) {
      sms->SMSC = smsc->currentText().toStdString();
      sms->Dest = dest->text().toStdString();
    }
    if (preset) fh->QueueCommand(kFhSetSerial, *onId);
    return true;
  }
}

}  // namespace

EventFormHooks& EventForms() {
  static EventFormHooks hooks;
  return hooks;
}

// Picks the editor for an effect of a local event or an instrument. Nodes are free to choose here
// (-1), messages use the effect's own record, and an SMS effect shares the serial editor because
// its text lives in e.serial and only its destinations in e.sms.
void EditEffect(EVEFFECT& e, QWidget* owner) {
  switch (e.type) {
    case kEffectNone: return;
    case kEffectOutput: EditOutput(e, owner, -1); return;
    case kEffectEmail: EditEmail(e.message, owner); return;
    case kEffectEndis: EditEnable(e, owner); return;
    case kEffectSerial: EditSerial(e.serial, nullptr, owner); return;
    case kEffectAlarm: EditAlarm(e, owner); return;
    case kEffectSms: EditSerial(e.serial, &e.sms, owner); return;
    case kEffectScript: {
      // A picker that has been filled in takes over from the plain file dialog and works on the
      // script name itself.
      if (const auto& pick = EventForms().pickScriptFile) {
        pick(owner, e.script_file);
        return;
      }
      const std::string file =
          BrowseForFile(owner, "scripts", e.script_file, "QEL Control Scripts (*.qcs)|*.QCS", "QCS");
      if (!file.empty()) e.script_file = file;
      return;
    }
    default: ShowMessageBox("Invalid Effect Type", kMbStyleOk); return;
  }
}

// Runs the message editor on a temporary record and queues the result. Gives 0 when the dialog is
// closed without Send or the recipient is empty or still the placeholder, otherwise what
// QueueTestEmail returns.
int SendTestEmail(QWidget* owner) {
  em m;
  m.To_or_Phone = kPlaceholder;
  m.From_or_SMSC = GetEmailSettings().from;
  m.subject = kTestSubject;
  m.body = "Hi There";
  if (!EditEmail(m, owner)) return 0;
  if (m.To_or_Phone.empty() || m.To_or_Phone == kPlaceholder) return 0;
  return QueueTestEmail(m.To_or_Phone, m.From_or_SMSC, m.subject, m.body);
}

void EditFhEffect(QWidget* owner, int node, EVEFFECT& e) {
  COMMS* n = node >= 0 ? GetNode(static_cast<uint16_t>(node)) : nullptr;
  // Only borrowed from the node entry. A negative number, an unknown node or one without a
  // Fieldhub part ends the call without a dialog.
  FH_Node* fh = n ? n->fhNode.get() : nullptr;
  if (!fh) return;
  // on_id is a preset index only for these two types. For EnDis it is an event id that may well
  // exceed kFhPresets, so it must not be reset there.
  if (e.on_id >= kFhPresets && (e.type == kEffectEmail || e.type == kEffectSerial)) e.on_id = 0;
  switch (e.type) {
    case kEffectNone: ShowMessageBox("No effect type!", kMbStyleOk); return;
    case kEffectOutput: EditOutput(e, owner, node); return;
    // The editor gets the address of on_id, so the preset chosen in the dialog becomes the one
    // this effect uses.
    case kEffectEmail: EditEmail(e.message, owner, fh, &e.on_id); return;
    case kEffectEndis: EditEnable(e, owner); return;
    case kEffectSerial: EditSerial(e.serial, nullptr, owner, fh, &e.on_id); return;
    case kEffectAlarm: EditAlertLevel(e, owner); return;
    case kEffectPhoto:
    case kEffectLogFtp:
    case kEffectLogRst: ShowMessageBox("There are no additional\nparameters for this effect", kMbStyleOk); return;
    case kEffectCamPosn:
    case kEffectLogVal:
      ShowMessageBox("Please use the Fieldhub\nWeb Interface to configure\nthis effect type", kMbStyleOk);
      return;
    default: ShowMessageBox("Invalid effect type", kMbStyleOk); return;
  }
}
