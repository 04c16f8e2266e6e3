// The status LED bar of the tool bar: a bank selector, 50 node LEDs and 10
// HTTP slot LEDs in one widget, and the WWW LED beside it. Both paint the
// colours stored by shell/ledbar.h, so any thread may change a colour.
#pragma once
#include <QColor>
#include <QString>
#include <QWidget>
#include <cstdint>

class QSpinBox;

class LedBar : public QWidget {
  Q_OBJECT
 public:
  explicit LedBar(QWidget* parent = nullptr);
  ~LedBar() override;

  static constexpr int kLedWidth = 4;
  static int NodeLedLeft(int position) { return 30 + 5 * position; }  // 0..49
  static int HttpLedLeft(int slot) { return 300 + 5 * slot; }        // 0..9
  static int BarWidth() { return HttpLedLeft(9) + kLedWidth; }

  // 22 or 48 pixels, as the main window lays itself out.
  void SetLedHeight(int height);
  // The control under a point: 0..49 node LEDs, 50..59 HTTP LEDs, -1 none.
  static int LedAt(const QPoint& point);
  // The hint of a control (node LEDs name the node of the bank on show).
  static QString LedHint(int control);
  QSpinBox* BankSelector() const { return bank_; }

  QSize sizeHint() const override;

 signals:
  // A node LED was pressed; node is 0-based. The main window checks the
  // user's rights and opens the raw data window (left) or the comms monitor.
  void NodeLedClicked(int node, Qt::MouseButton button);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  bool event(QEvent* event) override;

 private:
  QSpinBox* bank_ = nullptr;
  int ledHeight_ = 22;
};

// The WWW LED: a round LED showing the web server's traffic.
class WwwLed : public QWidget {
  Q_OBJECT
 public:
  explicit WwwLed(QWidget* parent = nullptr);
  ~WwwLed() override;
  QSize sizeHint() const override { return QSize(16, 16); }

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// Start-up: the bar with its bank selector and 60 LEDs, all black.
LedBar* BuildLedBar(QWidget* parent);
// 0x00BBGGRR to a Qt colour.
QColor LedColour(uint32_t colour);
