// The chart read-out (TChartInfo): a small floating window with the date,
// time and channel values under a chart's cursor and the notes made near
// that time on its log; the operating point graph's point read-out; and the
// "Annotate Log" window that writes the notes. Main thread only.
#pragma once
#include <QWidget>
#include <string>

#include "pages/charts/chartlogger.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class Gadget;

// At most one exists; a second one closes itself at once.
class TChartInfo : public QWidget {
  Q_OBJECT
 public:
  explicit TChartInfo(QWidget* owner = nullptr);
  ~TChartInfo() override;
  QLabel* Text = nullptr;
  void SetText(const std::string& text);
  std::string ShownText() const { return text_; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  std::string text_;
};
TChartInfo* ChartInfoWindow();
// Frees the window if it exists (page change, configuration close).
void CloseChartInfo();

// The read-out of the chart at its cursor. With toggle an open window closes
// (and the notes are forgotten); else it opens by the chart and reads the
// annotations file. An open window then shows the reading and the notes on
// the log within a division (intervalMs: the chart's milliseconds a pixel).
void ShowChartCursorInfo(QWidget* chart, bool toggle, const std::string& logPath, const ChartCursorReading& reading,
                         int channels, int intervalMs);
// "X=..\rY=.." of an operating point graph at the control's position.
void ShowChartPointInfo(QWidget* control, bool toggle, double x, double y);

// The read-out of a Graph instrument's chart on a page, clicked at its last
// press (its log: the one being written now).
void ShowGraphCursorInfo(Gadget& gadget);
// The cursor line of a Graph's open read-out moved: the read-out follows.
void GraphCursorMoved(Gadget& gadget);
// The operating point graph's read-out: mode 1 a press at the control's x, y
// (toggles), 0 a drag with the cursor's screen position.
void ShowGraphPointInfo(Gadget& gadget, int mode, int x, int y);

class TAnnotateForm : public QWidget {
  Q_OBJECT
 public:
  TAnnotateForm(QWidget* owner, const std::string& logName);
  QComboBox* LogName = nullptr;
  QLineEdit* UserName = nullptr;
  QLineEdit* Shift = nullptr;
  QLineEdit* Product = nullptr;
  QLineEdit* LogEntry = nullptr;
  QPushButton* Apply = nullptr;
  QPushButton* Close = nullptr;
  void ApplyClick();
};
TAnnotateForm* OpenAnnotateForm(QWidget* owner, const std::string& logName);
