// The lines of the page on show painted on the page, and the "Lines" dialog
// (width, colour, delete) of one line.
#pragma once
#include <QDialog>

class QPainter;
class QPushButton;
class QSpinBox;
struct QelLine;

// Every line of the page on show of non-zero length, in its colour and width.
void DrawPageLines(QPainter& painter);

class TLineProperties : public QDialog {
  Q_OBJECT
 public:
  TLineProperties(QWidget* owner, QelLine* line);

  QSpinBox* WidthSpin = nullptr;  // 1..99
  QPushButton* SetColour = nullptr;
  QPushButton* Delete = nullptr;
  QPushButton* Close = nullptr;

  // The line while it is still live, else none.
  QelLine* Line() const;
  void WidthChange();
  void SetColourClick();
  void DeleteClick();

 private:
  QelLine* line_;
};

// Opens the dialog on the line (the one already open closes), placed over
// the line; none for a line that is gone.
TLineProperties* OpenLineProperties(QWidget* owner, QelLine* line);
TLineProperties* OpenedLineProperties();
