/*
 * Builds, places and tracks the red alarm windows, and carries the operator's answer back to the
 * requester and the instrument. InstallAlarmPopups hooks the alarm queue and the alarm effect to
 * OpenAlarmPop, which creates a pop-up, lists it in g_open and then places and shows it. Both
 * buttons end in Answer, which closes the window, and Qt deletes it afterwards.
 * AlarmPops().openCount follows construction and destruction, while g_open drops a window as soon
 * as it closes.
 */
#include "pages/controls/alarmpop_ui.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "base/config/config.h"
#include "base/text/datetime.h"
#include "base/system/logs.h"
#include "base/system/ossvc.h"
#include "base/users/users.h"
#include "base/widgets/formkit_ui.h"
#include "events/effects.h"
#include "pages/instruments/alarmpop.h"
#include "pages/instruments/gadget.h"

namespace {

// Turns null by itself if the window is destroyed; Place then cascades from the screen origin.
QPointer<QWidget> g_mainWindow;
std::vector<TAlarmPop*> g_open;

// The pop-up must already be in g_open, so the first one is placed with n = 1. The size is
// adjusted first because the offsets depend on it.
void Place(TAlarmPop* pop) {
  pop->adjustSize();
  const int n = int(g_open.size());
  if (g_mainWindow) {
    const QRect client = g_mainWindow->geometry();
    const int dx = AlarmPopOffset(n, pop->width(), client.width());
    const int dy = AlarmPopOffset(n, pop->height(), client.height());
    pop->move(client.left() + dx, client.top() + dy);
  } else {
    const int d = AlarmPopOffset(n, 0, 0);
    pop->move(d, d);
  }
}

void OpenFromQueue(const std::string& text, AlarmAnswerRef answer, const std::string& soundFile) {
  OpenAlarmPop(text, std::move(answer), soundFile);
}

void OpenFromEffect(const std::string& text, const std::string& soundFile) { OpenAlarmPop(text, {}, soundFile); }

}  // namespace

TAlarmPop::TAlarmPop(const std::string& text, AlarmAnswerRef answer, const std::string& soundFile)
    : QWidget(nullptr, Qt::Window | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      answer_(std::move(answer)),
      owner_(AlarmGadget) {
  ++AlarmPops().openCount;
  setObjectName(QStringLiteral("AlarmPop"));
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QStringLiteral("Alarm"));
  shown_ = DateTimeText(CurrentTime) + "\n\n" + text;
  // Reads as unanswered until Answer writes 1 or 0.
  SetAlarmAnswer(answer_, -1);

  QPalette pal = palette();
  pal.setColor(QPalette::Window, QColor(255, 0, 0));
  pal.setColor(QPalette::WindowText, QColor(0, 0, 0));
  setPalette(pal);
  setAutoFillBackground(true);

  Text = MakeNamedLabel(this, "Text", "");
  Text->setText(Q(shown_));
  Text->setWordWrap(true);
  Text->setMinimumWidth(220);
  QFont bold = Text->font();
  bold.setBold(true);
  Text->setFont(bold);
  QLabel* reArmLabel = MakeLabel(this, "ReArming In ...");
  AutoReArm = MakeEdit(this, "AutoReArm");
  AutoReArm->setText(QStringLiteral("0:00"));
  AutoReArm->setReadOnly(true);
  AutoReArm->setMaximumWidth(60);
  PlaySound = MakeCheck(this, "PlaySound", "Play Sound In Future ?");
  OK = MakeButton(this, "OK", "Acknowledge");
  Cancel = MakeButton(this, "Cancel", "Cancel");

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Text);
  auto* reArm = new QHBoxLayout();
  reArm->addWidget(reArmLabel);
  reArm->addWidget(AutoReArm);
  reArm->addStretch();
  layout->addLayout(reArm);
  layout->addWidget(PlaySound);
  auto* buttons = new QHBoxLayout();
  buttons->addWidget(OK);
  buttons->addWidget(Cancel);
  layout->addLayout(buttons);
  // Ties the window to the layout's size hint, so the operator cannot resize it.
  layout->setSizeConstraint(QLayout::SetFixedSize);

  const AlarmSoundChoice sound = ChooseAlarmSound(soundFile);
  PlaySound->setChecked(sound.checked);
  PlaySound->setEnabled(sound.enabled);
  if (sound.play) PlaySoundFile(soundFile);

  Timer1 = new QTimer(this);
  Timer1->setInterval(1000);
  connect(Timer1, &QTimer::timeout, this, &TAlarmPop::Timer1Timer);
  connect(OK, &QPushButton::clicked, this, &TAlarmPop::OkClick);
  connect(Cancel, &QPushButton::clicked, this, &TAlarmPop::CancelClick);
  Timer1->start();
  // The first tick is a second away; without this the box would show 0:00 until then.
  ShowReArm();
}

void TAlarmPop::ShowReArm() {
  if (Gadget* g = owner_.Get()) AutoReArm->setText(Q(ReArmText(g->AlarmCountdown)));
}

TAlarmPop::~TAlarmPop() {
  --AlarmPops().openCount;
  g_open.erase(std::remove(g_open.begin(), g_open.end(), this), g_open.end());
}

void TAlarmPop::Timer1Timer() {
  AlarmPopTimerStep();
  ShowReArm();
}

// A refused privilege returns before answered_ is set, so the pop-up stays open and can be
// answered again. Once set, answered_ makes further clicks do nothing. A value of 1 acknowledges
// the instrument's alarm and 0 cancels it.
void TAlarmPop::Answer(int value, const char* verb) {
  if (answered_) return;
  if (!RequirePrivilege(1)) return;
  answered_ = true;
  LogSystem("Alarm: " + shown_ + verb);
  AlarmPopAnswered(PlaySound->isChecked());
  SetAlarmAnswer(answer_, value);
  if (Gadget* g = owner_.Get()) {
    if (value) g->AcknowledgeAlarm();
    else g->CancelAlarm();
  }
  close();
}

void TAlarmPop::OkClick() { Answer(1, " Acknowledged"); }
void TAlarmPop::CancelClick() { Answer(0, " Cancelled"); }

void TAlarmPop::closeEvent(QCloseEvent* event) {
  // Closed without an answer: the requester and the instrument are not told.
  Timer1->stop();
  // Deletion comes later than the close, so the window leaves the list here; the destructor's
  // erase covers pop-ups deleted without closing.
  g_open.erase(std::remove(g_open.begin(), g_open.end(), this), g_open.end());
  event->accept();
}

TAlarmPop* OpenAlarmPop(const std::string& text, AlarmAnswerRef answer, const std::string& soundFile) {
  // A closed pop-up still counts until its destructor has run.
  if (AlarmPops().openCount >= kAlarmPopsShown) {
    // Over the limit: the answer reads -1, as for a pop-up nobody answered.
    SetAlarmAnswer(answer, -1);
    LogSystem("Alarm not shown (too many alarms open): " + text);
    return nullptr;
  }
  auto* pop = new TAlarmPop(text, std::move(answer), soundFile);
  g_open.push_back(pop);
  Place(pop);
  pop->show();
  return pop;
}

std::vector<TAlarmPop*> OpenAlarmPops() { return g_open; }

void CloseAllAlarmPops() {
  // Iterates over a copy, since each destructor erases its pop-up from g_open. Deleting skips
  // closeEvent and Answer, so an unanswered request stays at -1.
  const std::vector<TAlarmPop*> open = g_open;
  for (TAlarmPop* pop : open) delete pop;
}

void InstallAlarmPopups(QWidget* mainWindow) {
  g_mainWindow = mainWindow;
  AlarmPopups().show = OpenFromQueue;
  AlarmEffects().popup = OpenFromEffect;
}

void RemoveAlarmPopups() {
  // The pop-ups still open go with the service: they are windows of their
  // own, which nothing else frees at the program's end.
  CloseAllAlarmPops();
  AlarmPopups().show = nullptr;
  AlarmEffects().popup = nullptr;
  g_mainWindow = nullptr;
}
