// The effect editors, driven while their modal loop runs.
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <cstdlib>
#include <functional>
#include <vector>

#include "events/eventforms_ui.h"
#include "event_ui_fixture.h"

namespace {

// Each step runs on the next modal dialog shown, in turn.
void Steps(std::vector<std::function<void(QDialog&)>> steps) {
  auto* queue = new std::vector<std::function<void(QDialog&)>>(std::move(steps));
  auto* poll = new QTimer;
  QObject::connect(poll, &QTimer::timeout, [queue, poll] {
    auto* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!dlg || !dlg->isVisible() || dlg->property("stepDone").toBool()) return;
    dlg->setProperty("stepDone", true);
    auto step = queue->front();
    queue->erase(queue->begin());
    if (queue->empty()) {
      poll->stop();
      poll->deleteLater();
    }
    step(*dlg);
  });
  poll->start(10);
}

QPushButton* ButtonNamed(QDialog& d, const QString& text) {
  for (QPushButton* b : d.findChildren<QPushButton*>())
    if (b->text() == text) return b;
  ADD_FAILURE() << "no button " << text.toStdString();
  return nullptr;
}

// Clicks later so that a step may re-arm the dialog first.
void Press(QDialog& d, const QString& text) {
  QPushButton* b = ButtonNamed(d, text);
  d.setProperty("stepDone", false);
  if (b) QTimer::singleShot(0, b, &QPushButton::click);
}

class EffectFormsTest : public EventUiTest {};

TEST_F(EffectFormsTest, OutputWithDecReopensWithDec) {
  EVEFFECT e;
  e.type = EFFECT_OUTPUT;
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

TEST_F(EffectFormsTest, TestEmailQueuedOnlyOnSendToARealRecipient) {
  const struct {
    const char* to;
    const char* button;
    int queued;
  } rows[] = {{nullptr, "Close", 0}, {nullptr, "Send", 0}, {"ops@127.0.0.1", "Close", 0},
              {"ops@127.0.0.1", "Send", 1}};
  for (const auto& r : rows) {
    Steps({[&](QDialog& d) {
      if (r.to) d.findChildren<QLineEdit*>().front()->setText(r.to);
      Press(d, r.button);
    }});
    EXPECT_EQ(SendTestEmail(nullptr), r.queued) << (r.to ? r.to : "placeholder") << r.button;
  }
}

TEST_F(EffectFormsTest, SerialMessageFromTheTextAndABadSmsListRefused) {
  EVEFFECT e;
  e.type = EFFECT_SERIAL;
  Steps({[](QDialog& d) {
    EXPECT_EQ(d.windowTitle(), "QEL Serial Port Effect");
    d.findChild<QLineEdit*>("MsgAscii")->setText("AB");
    Press(d, "OK");
  }});
  EditEffect(e, nullptr);
  EXPECT_EQ(e.serial.msg, "4142");

  e.type = EFFECT_SMS;
  const std::string list = "+447700900123;+4477";  // the second is too short
  Steps({[&](QDialog& d) {
           EXPECT_EQ(d.windowTitle(), "QEL SMS Effect");
           d.findChild<QLineEdit*>("SMS_Dest")->setText(QString::fromStdString(list));
           Press(d, "OK");
         },
         [](QDialog& d) { Press(d, "Close"); }});
  EditEffect(e, nullptr);
  EXPECT_TRUE(e.sms.Dest.empty());
  EXPECT_EQ(g_messages.size(), 1u);
}

TEST_F(EffectFormsTest, KindsWithoutAnEditor) {
  EVEFFECT e;
  e.type = EFFECT_PHOTO;
  EditEffect(e, nullptr);
  ASSERT_EQ(g_messages.size(), 1u);
  EXPECT_EQ(g_messages[0], "Invalid Effect Type");
}

}  // namespace
