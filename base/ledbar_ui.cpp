/*
 * Paints the LED bar and the WWW LED from colours kept outside the widgets, and turns presses and
 * hovers into node numbers and hints. A colour change on any thread runs LedsChanged, which queues
 * one RepaintViewers on the main thread; the paint events then read the colours afresh. Each
 * widget enters the viewer list in its constructor and leaves it in its destructor, and the change
 * hook stays set while the list has entries.
 */
#include "base/ledbar_ui.h"

#include <QApplication>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QSpinBox>
#include <QToolTip>
#include <algorithm>
#include <atomic>
#include <vector>

#include "base/ledbar.h"

namespace {

// Widgets that show LED colours; main thread only.
std::vector<QPointer<QWidget>>& Viewers() {
  static std::vector<QPointer<QWidget>> viewers;
  return viewers;
}

// True from the moment a repaint is queued until it starts to run, so a burst of colour changes
// costs one queued call.
std::atomic<bool> g_repaintPosted{false};

void RepaintViewers() {
  // Cleared before the loop, so a change arriving from here on queues a repaint of its own.
  g_repaintPosted = false;
  for (auto& w : Viewers())
    if (w) w->update();
}

// Runs on whatever thread changed a colour: one queued repaint at a time.
void LedsChanged() {
  if (g_repaintPosted.exchange(true)) return;
  // With no application object there is no event loop to queue on. The flag must drop again, or
  // every later change would return above and nothing would repaint.
  if (QCoreApplication* app = QCoreApplication::instance())
    QMetaObject::invokeMethod(app, RepaintViewers, Qt::QueuedConnection);
  else
    g_repaintPosted = false;
}

void AddViewer(QWidget* w) {
  auto& v = Viewers();
  v.erase(std::remove_if(v.begin(), v.end(), [](const QPointer<QWidget>& p) { return p.isNull(); }), v.end());
  v.emplace_back(w);
  SetLedChangeHook(LedsChanged);
}

void RemoveViewer(QWidget* w) {
  auto& v = Viewers();
  // Called from the widgets' destructors, when their QPointer is not yet null, so the entry has to
  // be found by address.
  v.erase(std::remove_if(v.begin(), v.end(),
                         [w](const QPointer<QWidget>& p) { return p.isNull() || p.data() == w; }),
          v.end());
  if (v.empty()) SetLedChangeHook(nullptr);
}

const char* const kLegend = "\nGreen: RX\nBlue:   TX\nRed:    Fault\nGrey:   Idle\nBlack:  Unused";

}  // namespace

// Red sits in the lowest byte: 0x00FF8000 gives red 0, green 128, blue 255.
QColor LedColour(uint32_t colour) {
  return QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
}

LedBar::LedBar(QWidget* parent) : QWidget(parent) {
  bank_ = new QSpinBox(this);
  bank_->setRange(1, NODE_LED_BANKS);
  bank_->setValue(1);
  bank_->setSingleStep(1);
  bank_->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
  bank_->setToolTip(QStringLiteral("Node LED Bank Select N*50+1"));
  bank_->setGeometry(0, 0, 30, ledHeight_);
  connect(bank_, &QSpinBox::valueChanged, this, [](int value) { SetLedBank(value); });
  // The spin box reached 1 before the signal was connected, so the bank is set here directly.
  SetLedBank(1);
  setFixedSize(BarWidth(), ledHeight_);
  setMouseTracking(false);
  AddViewer(this);
}

LedBar::~LedBar() { RemoveViewer(this); }

void LedBar::SetLedHeight(int height) {
  ledHeight_ = height > 0 ? height : 22;
  bank_->setGeometry(0, 0, 30, ledHeight_);
  setFixedSize(BarWidth(), ledHeight_);
  update();
}

QSize LedBar::sizeHint() const { return QSize(BarWidth(), ledHeight_); }

// Only x counts. Node LED 2 covers x 40 to 43, so 42 gives 2, while 44 falls in the one-pixel gap
// and gives -1; 306 lies in HTTP slot 1 and gives 51.
int LedBar::LedAt(const QPoint& point) {
  const int x = point.x();
  for (int i = 0; i < NODE_LEDS; ++i)
    if (x >= NodeLedLeft(i) && x < NodeLedLeft(i) + kLedWidth) return i;
  for (int i = 0; i < HTTP_LEDS; ++i)
    if (x >= HttpLedLeft(i) && x < HttpLedLeft(i) + kLedWidth) return NODE_LEDS + i;
  return -1;
}

QString LedBar::LedHint(int control) {
  if (control >= 0 && control < NODE_LEDS)
    return QStringLiteral("Node:   %1").arg(LedBankFirstNode() + control + 1) + QString::fromLatin1(kLegend) +
           QStringLiteral("\nLeft:   Data\nRight:  Msgs");
  if (control >= NODE_LEDS && control < LED_CONTROLS)
    return QStringLiteral("HTTP %1").arg(control - NODE_LEDS) + QString::fromLatin1(kLegend);
  return QString();
}

void LedBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setPen(Qt::NoPen);
  // Read once, so all node LEDs of one paint belong to the same bank.
  const int first = LedBankFirstNode();
  const qreal radius = kLedWidth / 2.0;
  for (int i = 0; i < LED_CONTROLS; ++i) {
    const bool node = i < NODE_LEDS;
    const int left = node ? NodeLedLeft(i) : HttpLedLeft(i - NODE_LEDS);
    const uint32_t colour = node ? NodeLedColour(first + i) : HttpLedColour(i - NODE_LEDS);
    p.setBrush(LedColour(colour));
    p.drawRoundedRect(QRectF(left, 0, kLedWidth, height()), radius, radius);
  }
}

void LedBar::mousePressEvent(QMouseEvent* event) {
  const int control = LedAt(event->position().toPoint());
  if (control >= 0 && control < NODE_LEDS &&
      (event->button() == Qt::LeftButton || event->button() == Qt::RightButton)) {
    // The signal carries the 0-based node, one less than the number LedHint shows.
    emit NodeLedClicked(LedBankFirstNode() + control, event->button());
    event->accept();
    return;
  }
  QWidget::mousePressEvent(event);
}

bool LedBar::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    const QString hint = LedHint(LedAt(help->pos()));
    // Between LEDs there is no hint, and a tip still showing from a neighbouring LED is taken
    // down.
    if (hint.isEmpty()) {
      QToolTip::hideText();
      event->ignore();
    } else {
      QToolTip::showText(help->globalPos(), hint, this);
    }
    return true;
  }
  // Everything else must reach QWidget, which dispatches to paintEvent and mousePressEvent.
  return QWidget::event(event);
}

WwwLed::WwwLed(QWidget* parent) : QWidget(parent) {
  setFixedSize(16, 16);
  setToolTip(QStringLiteral("WWW"));
  AddViewer(this);
}

WwwLed::~WwwLed() { RemoveViewer(this); }

void WwwLed::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing, true);
  const QColor colour = LedColour(WwwLedColour());
  QRadialGradient glow(QPointF(width() * 0.35, height() * 0.35), width() * 0.6);
  glow.setColorAt(0, colour.lighter(160));
  glow.setColorAt(1, colour);
  p.setPen(QPen(QColor(64, 64, 64), 1));
  p.setBrush(glow);
  // The 1.5 inset leaves room for the one-pixel outline, which would otherwise be clipped at the
  // edge.
  p.drawEllipse(QRectF(1.5, 1.5, width() - 3, height() - 3));
}

LedBar* BuildLedBar(QWidget* parent) { return new LedBar(parent); }
