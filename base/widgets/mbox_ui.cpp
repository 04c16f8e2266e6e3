#include "base/widgets/mbox_ui.h"
#include "base/system/appstate.h"
#include "base/system/logs.h"
#include "base/dialogs/msgbox.h"
#include "base/widgets/picklists_ui.h"
#include "base/widgets/formkit_ui.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QPointer>
#include <QScrollBar>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QThread>
#include <QTimer>
#include <algorithm>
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

// The box's size when its text fits: 402 x 159, the text 385 x 113 at 8, 4.
constexpr int kBoxW = 402, kBoxH = 159;
constexpr int kTextW = 385, kTextH = 113;
constexpr int kTextX = 8, kTextY = 4;
// Room kept between a grown box and the screen's edges.
constexpr int kScreenMargin = 40;
// A box grows no wider than this; longer lines are broken.
constexpr int kMostTextW = 760;

// Where a word too long for a line (a path, an address) is best broken:
// after the last separator that leaves the piece within the width, else
// after as many characters as fit.
int BreakInWord(const QString& word, const QFontMetrics& fm, int width) {
  int fits = 1;
  while (fits < word.size() && fm.horizontalAdvance(word.left(fits + 1)) <= width) ++fits;
  for (int i = fits; i > fits / 2; --i) {
    const QChar c = word[i - 1];
    if (c == '\\' || c == '/' || c == '_' || c == '-' || c == '.' || c == ',' || c == ';') return i;
  }
  return fits;
}

// One line of the message as lines of at most the width.
void WrapLine(const QString& line, const QFontMetrics& fm, int width, QStringList& out) {
  if (fm.horizontalAdvance(line) <= width) {
    out << line;
    return;
  }
  QString current;
  const QStringList words = line.split(' ');
  for (int w = 0; w < words.size(); ++w) {
    QString word = words[w];
    const QString joined = current.isEmpty() ? word : current + ' ' + word;
    if (fm.horizontalAdvance(joined) <= width) {
      current = joined;
      continue;
    }
    if (!current.isEmpty()) out << current;
    current.clear();
    while (fm.horizontalAdvance(word) > width) {
      const int cut = BreakInWord(word, fm, width);
      out << word.left(cut);
      word = word.mid(cut);
    }
    current = word;
  }
  if (!current.isEmpty() || out.isEmpty()) out << current;
}
}  // namespace

QString WrapBoxText(const QString& text, const QFontMetrics& fm, int width) {
  QStringList lines;
  for (const QString& line : text.split('\n')) WrapLine(line, fm, width, lines);
  return lines.join('\n');
}

TMBoxDlg::TMBoxDlg(const std::string& text, int style, QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint) {
  setObjectName("TMBoxDlg");
  QFont bold = font();
  bold.setFamily("MS Sans Serif");
  bold.setBold(true);
  setFont(bold);

  Text = MakeNamedLabel(this, "Text", "");
  QFont big = bold;
  big.setPixelSize(16);
  Text->setFont(big);
  Text->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  Text->setWordWrap(true);
  // Messages carry names and values from files and scripts: never markup.
  Text->setTextFormat(Qt::PlainText);

  // The box grows to show all its text: wider for long lines up to a limit
  // (longer ones are broken, a path after a separator), taller for more
  // lines, never beyond the screen; a text taller than that scrolls.
  QScreen* screen = owner && owner->screen() ? owner->screen() : QGuiApplication::primaryScreen();
  const QRect avail = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 1024);
  const QFontMetrics fm(big);
  const int widest = std::max(kTextW, std::min(kMostTextW, avail.width() - kScreenMargin - (kBoxW - kTextW)));
  const QString message = Q(text);
  int natural = 0;
  for (const QString& line : message.split('\n')) natural = std::max(natural, fm.horizontalAdvance(line) + 2);
  int textW = std::clamp(natural, kTextW, widest);
  // The label draws the lines as given; a pixel spare keeps its own wrapping out.
  const QString shown = WrapBoxText(message, fm, textW - 2);
  const int lines = int(shown.count('\n')) + 1;
  const int textH = std::max(kTextH, lines * fm.lineSpacing() + 4);
  const int tallest = std::max(kTextH, avail.height() - kScreenMargin - (kBoxH - kTextH));
  Text->setText(shown);
  int viewH = textH;
  if (textH > tallest) {
    auto* area = new QScrollArea(this);
    area->setObjectName("TextArea");
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Text->resize(textW, textH);
    area->setWidget(Text);
    viewH = tallest;
    const int bar = area->verticalScrollBar() ? area->verticalScrollBar()->sizeHint().width() : 16;
    area->setGeometry(kTextX, kTextY, textW + bar, viewH);
    textW += bar;
  } else {
    Text->setGeometry(kTextX, kTextY, textW, textH);
  }
  const int boxW = textW + (kBoxW - kTextW);
  const int boxH = viewH + (kBoxH - kTextH);
  setFixedSize(boxW, boxH);
  const int shift = (boxW - kBoxW) / 2;
  const int buttonY = kTextY + viewH + (124 - kTextY - kTextH);

  OK = MakeDialogButton(this, "OK", "");
  OK->setGeometry(76 + shift, buttonY, 75, 25);
  Cancel = MakeDialogButton(this, "Cancel", "");
  Cancel->setGeometry(276 + shift, buttonY, 75, 25);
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
    case 1: return 1;
    case 6: return 6;
    case kSecondResult: return 7;
    default: return kTimeoutResult;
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
  MessageBoxes().show = ShowMessageBoxUi;
  MessageBoxes().post = PostToMainLoop;
}
