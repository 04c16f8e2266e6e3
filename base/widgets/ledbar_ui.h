// The status LED bar of the tool bar: a bank selector, 50 node LEDs and 10
// HTTP slot LEDs in one widget, and the WWW LED beside it. Both paint the
// colours stored by base/system/ledbar.h, so any thread may change a colour.
#pragma once
#include <QColor>
#include <QPixmap>
#include <QString>
#include <QWidget>
#include <cstdint>

#include "base/system/ledbar.h"

class QSpinBox;

// A widget of LEDs on the tool bar. It paints opaque over a kept picture of
// what its parent paints under it, so a change of colour repaints only the
// LED and never the tool bar.
class LedPanel : public QWidget {
  Q_OBJECT
 public:
  explicit LedPanel(QWidget* parent = nullptr);
  ~LedPanel() override;
  // Main thread, after colours changed: repaints what now shows another colour.
  virtual void Refresh() = 0;

 protected:
  // The parent's painting under the rectangle (the window colour without a
  // parent).
  void PaintBackground(QPainter& painter, const QRect& rect);
  bool event(QEvent* event) override;

 private:
  QPixmap background_;
};

class LedBar : public LedPanel {
  Q_OBJECT
 public:
  explicit LedBar(QWidget* parent = nullptr);
  ~LedBar() override;

  static constexpr int kLedWidth = 4;
  static int NodeLedLeft(int position) { return 30 + 5 * position; }  // 0..49
  static int HttpLedLeft(int slot) { return 300 + 5 * slot; }         // 0..9
  static int BarWidth() { return HttpLedLeft(9) + kLedWidth; }

  // 22 or 48 pixels, as the main window lays itself out.
  void SetLedHeight(int height);
  // The control under a point: 0..49 node LEDs, 50..59 HTTP LEDs, -1 none.
  static int LedAt(const QPoint& point);
  // The hint of a control (node LEDs name the node of the bank on show).
  static QString LedHint(int control);
  QSpinBox* BankSelector() const { return bank_; }

  QSize sizeHint() const override;
  void Refresh() override;

 signals:
  // A node LED was pressed; node is 0-based. The main window checks the
  // user's rights and opens the raw data window (left) or the comms monitor.
  void NodeLedClicked(int node, Qt::MouseButton button);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  bool event(QEvent* event) override;

 private:
  // The colour of each control and where it lies.
  uint32_t Colour(int control) const;
  QRect LedRect(int control) const;

  QSpinBox* bank_ = nullptr;
  int ledHeight_ = 22;
  uint32_t shown_[kLedControls] = {};  // the colour each control was last asked to show
};

// The WWW LED: a round LED showing the web server's traffic.
class WwwLed : public LedPanel {
  Q_OBJECT
 public:
  explicit WwwLed(QWidget* parent = nullptr);
  ~WwwLed() override;
  QSize sizeHint() const override { return QSize(16, 16); }
  void Refresh() override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  uint32_t shown_ = 0;
};

// Start-up: the bar with its bank selector and 60 LEDs, all black.
LedBar* BuildLedBar(QWidget* parent);
// 0x00BBGGRR to a Qt colour.
QColor LedColour(uint32_t colour);
