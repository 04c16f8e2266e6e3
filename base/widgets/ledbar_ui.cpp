/*
 * Paints the LED strip and the WWW LED from colours stored elsewhere, and turns a colour change on
 * any thread into a repaint on the main thread. A panel enters the list of viewers when built and
 * leaves it when destroyed; adding one also sets the change hook if none is set. The hook queues a
 * single call to the main loop, where each listed panel compares the stored colours with those it
 * last showed and updates what differs. Painting starts from a kept picture of the parent's
 * background.
 */
#include "base/widgets/ledbar_ui.h"
#include "base/widgets/formkit_ui.h"

#include <QApplication>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QSpinBox>
#include <QToolTip>
#include <algorithm>
#include <atomic>
#include <vector>

#include "base/system/ledbar.h"

namespace {

// Widgets that show LED colours; main thread only.
std::vector<QPointer<LedPanel>>& Viewers() {
  static std::vector<QPointer<LedPanel>> viewers;
  return viewers;
}

std::atomic<bool> g_repaintPosted{false};

void RepaintViewers() {
  // Cleared before the colours are read: a change during the loop then queues another repaint,
  // where clearing afterwards would lose it.
  g_repaintPosted = false;
  for (auto& w : Viewers())
    if (w) w->Refresh();
}

// Runs on whatever thread changed a colour: one queued repaint at a time.
void LedsChanged() {
  if (g_repaintPosted.exchange(true)) return;
  // Without an application nothing would ever run RepaintViewers to clear the flag, so it is put
  // back at once; left true, it would block later repaints.
  if (QCoreApplication* app = QCoreApplication::instance())
    QMetaObject::invokeMethod(app, RepaintViewers, Qt::QueuedConnection);
  else g_repaintPosted = false;
}

void AddViewer(LedPanel* w) {
  auto& v = Viewers();
  v.erase(std::remove_if(v.begin(), v.end(), [](const QPointer<LedPanel>& p) { return p.isNull(); }), v.end());
  v.emplace_back(w);
  if (!LedBarView().changed) LedBarView().changed = LedsChanged;
}

void RemoveViewer(LedPanel* w) {
  auto& v = Viewers();
  v.erase(std::remove_if(v.begin(), v.end(), [w](const QPointer<LedPanel>& p) { return p.isNull() || p.data() == w; }),
          v.end());
  // The hook stays: other threads may be calling it, and with no viewer left
  // its repaint finds nothing to do.
}

const char* const kLegend = "\nGreen: RX\nBlue:   TX\nRed:    Fault\nGrey:   Idle\nBlack:  Unused";

}  // namespace

QColor LedColour(uint32_t colour) {
  return QColor(static_cast<int>(colour & 0xFF), static_cast<int>((colour >> 8) & 0xFF),
                static_cast<int>((colour >> 16) & 0xFF));
}

LedPanel::LedPanel(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  // The derived part is not built yet, but Refresh is reached through a queued call, so it runs
  // from the main loop and not during construction.
  AddViewer(this);
}

LedPanel::~LedPanel() { RemoveViewer(this); }

void LedPanel::PaintBackground(QPainter& painter, const QRect& rect) {
  const qreal ratio = devicePixelRatioF();
  // The picture is kept in device pixels: a 16 x 16 panel at ratio 1.5 needs 24 x 24. A move to a
  // screen with another ratio thus rebuilds it.
  if (background_.isNull() || background_.size() != size() * ratio) {
    background_ = QPixmap(size() * ratio);
    background_.setDevicePixelRatio(ratio);
    background_.fill(palette().color(QPalette::Window));
    // The parent alone, without its children (this one among them).
    if (QWidget* parent = parentWidget())
      parent->render(&background_, QPoint(), QRegion(geometry()), QWidget::DrawWindowBackground);
  }
  // The target is in widget units, the source in device pixels: at ratio 2, x 30 and width 4 read
  // from x 60 and width 8.
  painter.drawPixmap(rect, background_, QRectF(QPointF(rect.topLeft()) * ratio, QSizeF(rect.size()) * ratio));
}

bool LedPanel::event(QEvent* event) {
  switch (event->type()) {
    // What lies under the panel may have changed.
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::ParentChange:
    case QEvent::PaletteChange:
    case QEvent::StyleChange: background_ = QPixmap(); break;
    default: break;
  }
  return QWidget::event(event);
}

LedBar::LedBar(QWidget* parent) : LedPanel(parent) {
  bank_ = MakeSpin(this, "LedBank", 1, kNodeLedBanks);
  bank_->setValue(1);
  bank_->setSingleStep(1);
  bank_->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
  bank_->setToolTip(QStringLiteral("Node LED Bank Select N*50+1"));
  bank_->setGeometry(0, 0, 30, ledHeight_);
  connect(bank_, &QSpinBox::valueChanged, this, [](int value) { SetLedBank(value); });
  // The box reached 1 before the connection was made, so no signal has told the store; the bank is
  // set directly.
  SetLedBank(1);
  setFixedSize(BarWidth(), ledHeight_);
  setMouseTracking(false);
  // Comes after the bank is set, because Colour looks up nodes from the bank's first one.
  for (int i = 0; i < kLedControls; ++i) shown_[i] = Colour(i);
}

LedBar::~LedBar() = default;

void LedBar::SetLedHeight(int height) {
  ledHeight_ = height > 0 ? height : 22;
  bank_->setGeometry(0, 0, 30, ledHeight_);
  setFixedSize(BarWidth(), ledHeight_);
  update();
}

QSize LedBar::sizeHint() const { return QSize(BarWidth(), ledHeight_); }

int LedBar::LedAt(const QPoint& point) {
  const int x = point.x();
  // Only x counts, so an LED answers over the full height. Node LED 0 covers x 30 to 33, 34 is a
  // gap giving -1, and 35 starts LED 1; x 305 gives control 51.
  for (int i = 0; i < kNodeLeds; ++i)
    if (x >= NodeLedLeft(i) && x < NodeLedLeft(i) + kLedWidth) return i;
  for (int i = 0; i < kHttpLeds; ++i)
    if (x >= HttpLedLeft(i) && x < HttpLedLeft(i) + kLedWidth) return kNodeLeds + i;
  return -1;
}

QString LedBar::LedHint(int control) {
  // Nodes are stored from 0 and shown from 1: with a first node of 50, control 3 reads "Node:
  // 54". HTTP slots are shown from 0.
  if (control >= 0 && control < kNodeLeds)
    return QStringLiteral("Node:   %1").arg(LedBankFirstNode() + control + 1) + QString::fromLatin1(kLegend) +
           QStringLiteral("\nLeft:   Data\nRight:  Msgs");
  if (control >= kNodeLeds && control < kLedControls)
    return QStringLiteral("HTTP %1").arg(control - kNodeLeds) + QString::fromLatin1(kLegend);
  return QString();
}

uint32_t LedBar::Colour(int control) const {
  return control < kNodeLeds ? NodeLedColour(LedBankFirstNode() + control) : HttpLedColour(control - kNodeLeds);
}

QRect LedBar::LedRect(int control) const {
  const int left = control < kNodeLeds ? NodeLedLeft(control) : HttpLedLeft(control - kNodeLeds);
  return QRect(left, 0, kLedWidth, height());
}

void LedBar::Refresh() {
  for (int i = 0; i < kLedControls; ++i) {
    const uint32_t colour = Colour(i);
    if (colour == shown_[i]) continue;
    shown_[i] = colour;
    update(LedRect(i));
  }
}

void LedBar::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  PaintBackground(p, event->rect());
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setPen(Qt::NoPen);
  const qreal radius = kLedWidth / 2.0;
  for (int i = 0; i < kLedControls; ++i) {
    const QRect at = LedRect(i);
    // Qt clips painting to this region, so an LED skipped here is not wiped by the background
    // drawn over the bounding rectangle.
    if (!event->region().intersects(at)) continue;
    // Recorded here too, so a Refresh still queued finds no difference and does not repaint the
    // LED again.
    shown_[i] = Colour(i);
    p.setBrush(LedColour(shown_[i]));
    p.drawRoundedRect(QRectF(at), radius, radius);
  }
}

void LedBar::mousePressEvent(QMouseEvent* event) {
  const int control = LedAt(event->position().toPoint());
  // HTTP LEDs, gaps and other buttons go to the base class, which lets the press pass to the
  // parent.
  if (control >= 0 && control < kNodeLeds &&
      (event->button() == Qt::LeftButton || event->button() == Qt::RightButton)) {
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
    if (hint.isEmpty()) {
      QToolTip::hideText();
      event->ignore();
    } else {
      QToolTip::showText(help->globalPos(), hint, this);
    }
    return true;
  }
  return LedPanel::event(event);
}

WwwLed::WwwLed(QWidget* parent) : LedPanel(parent) {
  setFixedSize(16, 16);
  setToolTip(QStringLiteral("WWW"));
  shown_ = WwwLedColour();
}

WwwLed::~WwwLed() = default;

void WwwLed::Refresh() {
  if (WwwLedColour() == shown_) return;
  shown_ = WwwLedColour();
  update();
}

void WwwLed::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  PaintBackground(p, event->rect());
  p.setRenderHint(QPainter::Antialiasing, true);
  shown_ = WwwLedColour();
  const QColor colour = LedColour(shown_);
  QRadialGradient glow(QPointF(width() * 0.35, height() * 0.35), width() * 0.6);
  glow.setColorAt(0, colour.lighter(160));
  glow.setColorAt(1, colour);
  p.setPen(QPen(QColor(64, 64, 64), 1));
  p.setBrush(glow);
  // With the pen 1 pixel wide, the inset of 1.5 puts the ring's outer edge at 1 and 15 of the 16
  // pixels, so its smoothed rim is not cut off.
  p.drawEllipse(QRectF(1.5, 1.5, width() - 3, height() - 3));
}

LedBar* BuildLedBar(QWidget* parent) { return new LedBar(parent); }
