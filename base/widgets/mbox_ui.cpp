#include "base/widgets/mbox_ui.h"
#include "base/appstate.h"
#include "base/logs.h"
#include "base/msgbox.h"
#include "base/widgets/picklists_ui.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <cstdlib>

namespace {
constexpr int kTimeoutResult = 3;
constexpr int kSecondResult = 2;
constexpr int kSeconds = 20;

// The box's time-out in seconds. Tests of the whole program set
// QEL_MBOX_SECONDS (1..20) so a box they cannot answer closes sooner; read
// once, at the first box.
int BoxSeconds() {
  static const int seconds = [] {
    const char* text = std::getenv("QEL_MBOX_SECONDS");
    const int n = text ? std::atoi(text) : 0;
    return n >= 1 && n <= kSeconds ? n : kSeconds;
  }();
  return seconds;
}
}  // namespace

TMBoxDlg::TMBoxDlg(const std::string& text, int style, QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint) {
  setObjectName("TMBoxDlg");
  setFixedSize(402, 159);
  QFont bold = font();
  bold.setFamily("MS Sans Serif");
  bold.setBold(true);
  setFont(bold);

  Text = new QLabel(this);
  Text->setObjectName("Text");
  Text->setGeometry(8, 4, 385, 113);
  QFont big = bold;
  big.setPixelSize(16);
  Text->setFont(big);
  Text->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  Text->setWordWrap(true);
  // Messages carry names and values from files and scripts: never markup.
  Text->setTextFormat(Qt::PlainText);
  Text->setText(QString::fromStdString(text));

  OK = new QPushButton(this);
  OK->setObjectName("OK");
  OK->setGeometry(76, 124, 75, 25);
  Cancel = new QPushButton(this);
  Cancel->setObjectName("Cancel");
  Cancel->setGeometry(276, 124, 75, 25);
  if (style & 4) {
    OK->setText("YES");
    Cancel->setText("NO");
    okResult_ = 6;
  } else {
    OK->setText("OK");
    Cancel->setText("CANCEL");
    okResult_ = 1;
  }
  Cancel->setEnabled((style & 5) != 0);
  connect(OK, &QPushButton::clicked, this, [this] { done(okResult_); });
  connect(Cancel, &QPushButton::clicked, this, [this] { done(kSecondResult); });

  setWindowTitle("QEL ");
  secondsLeft_ = BoxSeconds();
  Timer = new QTimer(this);
  Timer->setInterval(1000);
  connect(Timer, &QTimer::timeout, this, &TMBoxDlg::TimerTimer);
  Timer->start();
  PlaceDialogNear(this, nullptr, 0);
}

void TMBoxDlg::TimerTimer() {
  if (secondsLeft_ == 0) return;
  // A shut-down that starts while the box waits must not wait for it.
  if (--secondsLeft_ == 0 || ShuttingDown.load()) {
    secondsLeft_ = 0;
    done(kTimeoutResult);
    return;
  }
  setWindowTitle(QString("QEL %1").arg(secondsLeft_));
}

void TMBoxDlg::reject() {}

void TMBoxDlg::closeEvent(QCloseEvent* event) {
  if (ShuttingDown.load()) {
    event->accept();
    done(kTimeoutResult);
    return;
  }
  event->ignore();
}

int TMBoxDlg::Run() {
  switch (exec()) {
    case 1:
      return 1;
    case 6:
      return 6;
    case kSecondResult:
      return 7;
    default:
      return kTimeoutResult;
  }
}

int ShowMessageBoxUi(const std::string& text, int style) {
  if (ShuttingDown.load()) return style;
  QCoreApplication* app = QCoreApplication::instance();
  if (!qobject_cast<QApplication*>(app) || QThread::currentThread() != app->thread()) {
    LogSystem(text);
    return kTimeoutResult;
  }
  // The window the box comes over gets back its activation and focus once
  // the box has gone: neither the window system nor Qt gives them back by
  // themselves, and the window would stay drawn inactive until clicked.
  QPointer<QWidget> under = QApplication::activeWindow();
  QPointer<QWidget> focus = QApplication::focusWidget();
  // Heap-held: the owner may close while the box waits, taking the box with it.
  QPointer<TMBoxDlg> box = new TMBoxDlg(text, style, under);
  const int answer = box->Run();
  delete box.data();
  if (under && under->isVisible() && !ShuttingDown.load()) {
    under->activateWindow();
    if (focus && focus->window() == under) focus->setFocus(Qt::ActiveWindowFocusReason);
  }
  return answer;
}

void PostToMainLoop(std::function<void()> call) {
  if (QCoreApplication* app = QCoreApplication::instance())
    QMetaObject::invokeMethod(app, std::move(call), Qt::QueuedConnection);
}

void InstallMessageBox() {
  SetMessageBoxHandler(ShowMessageBoxUi);
  SetMessageBoxPoster(PostToMainLoop);
}
