// The effect editors, driven while their modal loop runs.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QSpinBox>
#include <QDialog>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTimer>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "base/widgets/picklists_ui.h"
#include "events/eventforms_ui.h"
#include "events/fheventsdlg_ui.h"
#include "nodes/fieldhub/fh_node.h"
#include "nodes/scaling.h"
#include "event_ui_fixture.h"
#include "modal_steps.h"
#include "support/node_list.h"

namespace {

class EffectFormsTest : public EventUiTest {
 protected:
  // One raw value read three ways: node 0 16-bit raw at 5 V, node 1 (a
  // Fieldhub) 12-bit raw at 5 V, node 2 16-bit raw at 0.5 V.
  static void ThreeScales() {
    LiveNode(0);
    CreateNode(1, 0, kProtocolFieldhub, nullptr);
    LiveNode(2)->InFSDV = 0.5;
  }
};

TEST_F(EffectFormsTest, OutputWithDecReopensWithDec) {
  EVEFFECT e;
  e.type = kEffectOutput;
  e.point = Var(5);
  Steps({[](QDialog& d) {
    EXPECT_EQ(d.windowTitle(), "Output Dialogue");
    for (QRadioButton* r : d.findChildren<QRadioButton*>())
      if (r->text() == "Dec") r->setChecked(true);
    d.findChild<QLineEdit*>("On")->setText("7");
    Shot(d, "screenshot-output-effect");
    Press(d, "OK");
  }});
  EditEffect(e, nullptr);
  EXPECT_EQ(e.dec, 1);
  EXPECT_EQ(e.inc, 0);
  EXPECT_EQ(e.on_value, 7);
  bool decTicked = false;
  Steps({[&](QDialog& d) {
    for (QRadioButton* r : d.findChildren<QRadioButton*>())
      if (r->text() == "Dec") decTicked = r->isChecked();
    Press(d, "Cancel");
  }});
  EditEffect(e, nullptr);
  EXPECT_TRUE(decTicked);
}

// The output editor stands at 10, 10 of the screen; an effect its controls
// cannot show as stored (a port beyond the spin's range, a node beyond the
// list) is said once before it opens, and it opens all the same.
TEST_F(EffectFormsTest, OutputEditorAtTheCornerAndAFormErrorSaid) {
  LiveNode(0);
  struct {
    PortAddress point;
    bool error;
  } rows[] = {
      {PortAddress{0, 4, DIGITAL_OUT}, false},
      {PortAddress{0, 20000, DIGITAL_OUT}, true},
      {PortAddress{250, 4, DIGITAL_OUT}, true},
  };
  for (const auto& r : rows) {
    EVEFFECT e;
    e.type = kEffectOutput;
    e.point = r.point;
    g_messages.clear();
    QPoint at, corner;
    size_t saidBefore = 99;
    Steps({[&](QDialog& d) {
      // The frame's corner, the caption drawn where no window manager does included.
      at = d.pos() - QPoint(DrawnWindowFrame(&d).left(), DrawnWindowFrame(&d).top());
      corner = d.screen()->availableGeometry().topLeft() + QPoint(10, 10);
      saidBefore = g_messages.size();
      Press(d, "Cancel");
    }});
    EditEffect(e, nullptr);
    EXPECT_EQ(at, corner) << r.point.index;
    EXPECT_EQ(saidBefore, r.error ? 1u : 0u) << r.point.index;
    if (r.error) {
      ASSERT_EQ(g_messages.size(), 1u);
      EXPECT_EQ(g_messages[0], "Event Effect Form error");
    } else {
      EXPECT_TRUE(g_messages.empty()) << g_messages[0];
    }
    EXPECT_EQ(e.point.index, r.point.index);  // Cancel keeps it
  }
}

// Another node keeps the output type where that node has it; otherwise its
// first output type is chosen, never an input's "N/A".
TEST_F(EffectFormsTest, OutputTypeFollowsTheNodeChosen) {
  LiveNode(0);                                   // Modbus: every type
  CreateNode(1, 0, kProtocolFieldhub, nullptr);  // no type 4
  CreateNode(2, 0, kProtocolK8055, nullptr);     // no states
  const struct {
    uint8_t type;
    int node;
    uint8_t expected;
  } rows[] = {
      {STATE, 1, STATE},
      {STATE, 2, ANALOGUE_OUT},
      {DIGITAL_OUT, 2, DIGITAL_OUT},
      {ANALOGUE_OUT, 3, QELVAR},  // an empty slot has only the QEL variables
  };
  for (const auto& r : rows) {
    EVEFFECT e;
    e.type = kEffectOutput;
    e.point = PortAddress{0, 0, r.type};
    Steps({[&](QDialog& d) {
      auto* box = d.findChild<QComboBox*>("Box");
      auto* type = d.findChild<QComboBox*>("Type");
      box->setCurrentIndex(r.node);
      emit box->activated(r.node);
      EXPECT_EQ(type->currentIndex(), r.expected) << int(r.type) << " on node " << r.node;
      // OK on an input type would show the dialog again.
      Press(d, type->currentText() == "N/A" ? "Cancel" : "OK");
    }});
    EditEffect(e, nullptr);
    EXPECT_EQ(e.point.node, r.node);
    EXPECT_EQ(e.point.type, r.expected);
  }
  EXPECT_TRUE(g_messages.empty()) << g_messages[0];
}

// Volts shown with the digits their raw value needs; a field left alone
// keeps its stored value, one typed into is read.
TEST_F(EffectFormsTest, OutputValuesSurviveOk) {
  LiveNode(0);                                   // 16-bit raw, 5 V
  CreateNode(1, 0, kProtocolFieldhub, nullptr);  // 12-bit raw, 5 V
  const struct {
    uint16_t node;
    int32_t on, off;
    const char* typed;  // into On, or none
    int32_t storedOn;
  } rows[] = {
      {0, 1, 0, nullptr, 1},  // the default value
      {0, 65534, 65533, nullptr, 65534},
      {1, 4095, 2047, nullptr, 4095},
      {0, -1, 7, nullptr, -1},  // no volts text reads back as -1: kept as it is
      {0, 1, 0, "2.5", 32768},
  };
  for (const auto& r : rows) {
    EVEFFECT e;
    e.type = kEffectOutput;
    e.point = PortAddress{r.node, 0, ANALOGUE_OUT};
    e.on_value = r.on;
    e.off_value = r.off;
    e.off_enabled = 1;
    Steps({[&](QDialog& d) {
      if (r.typed) d.findChild<QLineEdit*>("On")->setText(r.typed);
      Press(d, "OK");
    }});
    EditEffect(e, nullptr);
    EXPECT_EQ(e.on_value, r.storedOn) << r.node << " " << r.on;
    EXPECT_EQ(e.off_value, r.off) << r.node << " " << r.off;
  }
  EXPECT_TRUE(g_messages.empty()) << g_messages[0];
}

// An untouched value keeps its raw value on another node, whose scale would
// read the text another way (node 2's 0.5 V even makes every value 0); what
// is typed is read with the node chosen.
TEST_F(EffectFormsTest, OutputValueLeftAloneSurvivesANodeChange) {
  ThreeScales();
  const struct {
    int node;
    const char* typed;  // into On, or none
    int32_t storedOn;
  } rows[] = {
      {1, nullptr, 40000},
      {2, nullptr, 40000},
      {1, "2.5", 2048},
  };
  for (const auto& r : rows) {
    EVEFFECT e;
    e.type = kEffectOutput;
    e.point = PortAddress{0, 0, ANALOGUE_OUT};
    e.on_value = 40000;
    e.off_value = 100;
    Steps({[&](QDialog& d) {
      auto* box = d.findChild<QComboBox*>("Box");
      box->setCurrentIndex(r.node);
      emit box->activated(r.node);
      if (r.typed) d.findChild<QLineEdit*>("On")->setText(r.typed);
      Press(d, "OK");
    }});
    EditEffect(e, nullptr);
    EXPECT_EQ(e.point.node, r.node);
    EXPECT_EQ(e.on_value, r.storedOn) << "node " << r.node;
    EXPECT_EQ(e.off_value, 100) << "node " << r.node;
  }
  EXPECT_TRUE(g_messages.empty()) << g_messages[0];
}

// A value left alone shows its kept raw value as the node and type chosen
// show it, so the text OK is pressed on comes back on reopening; a typed
// value stays as typed.
TEST_F(EffectFormsTest, OutputValueLeftAloneShowsItsRawValueOnTheNodeChosen) {
  ThreeScales();
  const struct {
    int node;
    int type;           // chosen after the node, or -1
    const char* typed;  // into On before the change, or none
    std::string shownOn, shownOff;
    int32_t storedOn;
  } rows[] = {
      {1, -1, nullptr, ".00122", VoltsText(ANALOGUE_OUT, 1, 100), 1},
      {2, -1, nullptr, VoltsText(ANALOGUE_OUT, 2, 1), VoltsText(ANALOGUE_OUT, 2, 100), 1},
      {0, QELVAR, nullptr, "1", "100", 1},
      {1, -1, "2.5", "2.5", VoltsText(ANALOGUE_OUT, 1, 100), 2048},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << "node " << r.node << " type " << r.type);
    EVEFFECT e;
    e.type = kEffectOutput;
    e.point = PortAddress{0, 0, ANALOGUE_OUT};
    e.on_value = 1;
    e.off_value = 100;
    QString atOk[2];
    Steps({[&](QDialog& d) {
      auto* on = d.findChild<QLineEdit*>("On");
      auto* off = d.findChild<QLineEdit*>("Off");
      EXPECT_EQ(on->text(), ".00008");
      if (r.typed) on->setText(r.typed);
      auto* box = d.findChild<QComboBox*>("Box");
      box->setCurrentIndex(r.node);
      emit box->activated(r.node);
      if (r.type >= 0) d.findChild<QComboBox*>("Type")->setCurrentIndex(r.type);
      atOk[0] = on->text();
      atOk[1] = off->text();
      Press(d, "OK");
    }});
    EditEffect(e, nullptr);
    EXPECT_EQ(atOk[0].toStdString(), r.shownOn);
    EXPECT_EQ(atOk[1].toStdString(), r.shownOff);
    EXPECT_EQ(e.on_value, r.storedOn);
    EXPECT_EQ(e.off_value, 100);
    QString reopened[2];
    Steps({[&](QDialog& d) {
      reopened[0] = d.findChild<QLineEdit*>("On")->text();
      reopened[1] = d.findChild<QLineEdit*>("Off")->text();
      Press(d, "Cancel");
    }});
    EditEffect(e, nullptr);
    if (!r.typed) {
      EXPECT_EQ(reopened[0], atOk[0]);
    }
    EXPECT_EQ(reopened[1], atOk[1]);
  }
  EXPECT_TRUE(g_messages.empty()) << g_messages[0];
}

TEST_F(EffectFormsTest, OutputNodeListFollowsTheNodeTable) {
  EVEFFECT e;
  e.type = kEffectOutput;
  e.point = Var(5);
  Steps({[](QDialog& d) {
    ExpectNodeListFollowsTheTable(d.findChild<QComboBox*>("Box"), 0, TimerFiresUntil);
    Press(d, "Cancel");
  }});
  EditEffect(e, nullptr);
}

TEST_F(EffectFormsTest, TestEmailQueuedOnlyOnSendToARealRecipient) {
  const struct {
    const char* to;
    const char* button;
    int queued;
  } rows[] = {{nullptr, "Close", 0}, {nullptr, "Send", 0}, {"ops@127.0.0.1", "Close", 0}, {"ops@127.0.0.1", "Send", 1}};
  for (const auto& r : rows) {
    Steps({[&](QDialog& d) {
      if (!r.to && r.queued == 0 && std::string(r.button) == "Close") Shot(d, "screenshot-test-email");
      if (r.to) d.findChild<QLineEdit*>("To")->setText(r.to);
      Press(d, r.button);
    }});
    EXPECT_EQ(SendTestEmail(nullptr), r.queued) << (r.to ? r.to : "placeholder") << r.button;
  }
}

TEST_F(EffectFormsTest, SerialMessageFromTheTextAndABadSmsListRefused) {
  EVEFFECT e;
  e.type = kEffectSerial;
  Steps({[](QDialog& d) {
    EXPECT_EQ(d.windowTitle(), "QEL Serial Port Effect");
    d.findChild<QLineEdit*>("MsgAscii")->setText("AB");
    Press(d, "OK");
  }});
  EditEffect(e, nullptr);
  EXPECT_EQ(e.serial.msg, "4142");

  e.type = kEffectSms;
  const std::string list = "+447700900123;+4477";  // the second is too short
  Steps({[&](QDialog& d) {
           EXPECT_EQ(d.windowTitle(), "QEL SMS Effect");
           Shot(d, "screenshot-sms-effect");
           d.findChild<QLineEdit*>("SMS_Dest")->setText(QString::fromStdString(list));
           Press(d, "OK");
         },
         [](QDialog& d) { Press(d, "Close"); }});
  EditEffect(e, nullptr);
  EXPECT_TRUE(e.sms.Dest.empty());
  EXPECT_EQ(g_messages.size(), 1u);
}

TEST_F(EffectFormsTest, EnableAndAlarmEditors) {
  // No events editor open: the enable editor offers no event.
  EVEFFECT e;
  e.type = kEffectEndis;
  Steps({[](QDialog& d) {
    EXPECT_EQ(d.windowTitle(), "Enable Events");
    auto* on = d.findChild<QComboBox*>("OnID");
    ASSERT_NE(on, nullptr);
    EXPECT_EQ(on->count(), 2);
    EXPECT_EQ(on->itemText(1), "No Action");
    Shot(d, "screenshot-enable-events");
    Press(d, "Ok");
  }});
  EditEffect(e, nullptr);
  EXPECT_EQ(e.on_id, 0);

  e.type = kEffectAlarm;
  Steps({[](QDialog& d) {
    EXPECT_EQ(d.windowTitle(), "Alarm Dialogue");
    d.findChildren<QLineEdit*>().front()->setText("Tank high");
    Shot(d, "screenshot-alarm-effect");
    Press(d, "Ok");
  }});
  EditEffect(e, nullptr);
  EXPECT_EQ(e.alarm_text, "Tank high");
}

TEST_F(EffectFormsTest, KindsWithoutAnEditor) {
  EVEFFECT e;
  e.type = kEffectPhoto;
  EditEffect(e, nullptr);
  ASSERT_EQ(g_messages.size(), 1u);
  EXPECT_EQ(g_messages[0], "Invalid Effect Type");
}

}  // namespace

namespace {

class FhPresetFormsTest : public EventUiTest {
 protected:
  void SetUp() override {
    EventUiTest::SetUp();
    node = CreateNode(2, 0, kProtocolFieldhub, nullptr);
    fh = node->fhNode.get();
  }
  COMMS* node = nullptr;
  FH_Node* fh = nullptr;
};

TEST_F(FhPresetFormsTest, EmailPresetsByNumberSmsModeAndClear) {
  fh->messages[5].To_or_Phone = "ops@example.com";
  fh->messages[5].subject = "Pump";
  fh->messages[5].attach_image = 1;
  EVEFFECT e;
  e.type = kEffectEmail;
  e.on_id = 2;  // preset 3, empty: an SMS preset
  const int before = node->queueLength.load();
  Steps({[](QDialog& d) {
    EXPECT_EQ(d.windowTitle(), "Fieldhub SMS");
    Shot(d, "screenshot-fieldhub-sms-preset");
    EXPECT_EQ(d.findChild<QLineEdit*>("To")->text(), "+44");
    EXPECT_FALSE(d.findChild<QLineEdit*>("Subject")->isEnabled());
    EXPECT_FALSE(d.findChild<QLineEdit*>("From")->isVisibleTo(&d));
    EXPECT_EQ(d.findChild<QSpinBox*>("PreSelect")->value(), 3);
    // Preset 6 is an e-mail preset with its attach boxes.
    d.findChild<QSpinBox*>("PreSelect")->setValue(6);
    EXPECT_EQ(d.windowTitle(), "Email");
    EXPECT_EQ(d.findChild<QLineEdit*>("To")->text(), "ops@example.com");
    EXPECT_TRUE(d.findChild<QCheckBox*>("Attach_Image")->isChecked());
    EXPECT_TRUE(d.findChild<QCheckBox*>("Attach_Event")->isEnabled());
    d.findChild<QCheckBox*>("Attach_Event")->setChecked(true);
    Shot(d, "screenshot-fieldhub-email-preset");
    d.findChild<QLineEdit*>("Subject")->setText("Pump off");
    Press(d, "Save");
  }});
  EditFhEffect(nullptr, 2, e);
  EXPECT_EQ(e.on_id, 5);
  EXPECT_EQ(fh->messages[5].subject, "Pump off");
  EXPECT_EQ(fh->messages[5].attach_event, 1);
  EXPECT_EQ(fh->messages[5].SMS, 0);
  EXPECT_EQ(node->queueLength.load() - before, 1);

  // Clear on preset 2 empties everything and turns to SMS mode; a bad number
  // is refused; Close sends nothing.
  e.on_id = 5;
  Steps({[](QDialog& d) {
           d.findChild<QSpinBox*>("PreSelect")->setValue(2);
           d.findChild<QLineEdit*>("To")->setText("x@example.com");
           Press(d, "Clear");
         },
         [](QDialog& d) {
           EXPECT_EQ(d.windowTitle(), "Fieldhub SMS");
           EXPECT_EQ(d.findChild<QLineEdit*>("To")->text(), "+44");
           EXPECT_FALSE(d.findChild<QCheckBox*>("Attach_Image")->isChecked());
           d.findChild<QLineEdit*>("To")->setText("07700900123");
           Press(d, "Save");
         },
         [](QDialog& d) { Press(d, "Close"); }});
  EditFhEffect(nullptr, 2, e);
  EXPECT_EQ(e.on_id, 1);
  EXPECT_EQ(g_messages.size(), 1u);  // the phone number check
  EXPECT_EQ(node->queueLength.load() - before, 1);
}

TEST_F(FhPresetFormsTest, AlertLevelIsOneDigit) {
  EVEFFECT e;
  e.type = kEffectAlarm;
  e.alarm_text = "x";
  Steps({[](QDialog& d) {
    EXPECT_EQ(d.windowTitle(), "Fieldhub Alert");
    auto* level = d.findChild<QSpinBox*>("Level");
    EXPECT_EQ(level->value(), 1);
    level->setValue(4);
    Shot(d, "screenshot-fieldhub-alert");
    Press(d, "OK");
  }});
  EditFhEffect(nullptr, 2, e);
  EXPECT_EQ(e.alarm_text, "4");
}

TEST_F(FhPresetFormsTest, SerialPresetsKeepTheirPortAndSendOnOk) {
  fh->serials[3].name = "Siren";
  fh->serials[3].msg = "414243";
  fh->serials[3].COM = 4;
  EVEFFECT e;
  e.type = kEffectSerial;
  e.on_id = 0;
  const int before = node->queueLength.load();
  Steps({[](QDialog& d) {
    auto* pre = d.findChild<QSpinBox*>("PreSelect");
    EXPECT_TRUE(pre->isEnabled());
    EXPECT_EQ(pre->value(), 1);
    pre->setValue(4);
    EXPECT_EQ(d.findChild<QLineEdit*>("Name")->text(), "Siren");
    EXPECT_EQ(d.findChild<QLineEdit*>("MsgAscii")->text(), "ABC");
    EXPECT_FALSE(d.findChild<QSpinBox*>("COM")->isEnabled());
    d.findChild<QSpinBox*>("COM")->setValue(9);
    d.findChild<QLineEdit*>("Name")->setText("Horn");
    Press(d, "OK");
  }});
  EditFhEffect(nullptr, 2, e);
  EXPECT_EQ(e.on_id, 3);
  EXPECT_EQ(fh->serials[3].name, "Horn");
  EXPECT_EQ(fh->serials[3].COM, 4);
  EXPECT_EQ(node->queueLength.load() - before, 1);

  // The effect's own record: no presets, no name.
  EVEFFECT local;
  local.type = kEffectSerial;
  Steps({[](QDialog& d) {
    EXPECT_FALSE(d.findChild<QSpinBox*>("PreSelect")->isEnabled());
    EXPECT_EQ(d.findChild<QSpinBox*>("PreSelect")->value(), 0);
    EXPECT_FALSE(d.findChild<QLineEdit*>("Name")->isEnabled());
    Shot(d, "screenshot-serial-effect");
    Press(d, "Close");
  }});
  EditEffect(local, nullptr);
}

}  // namespace
