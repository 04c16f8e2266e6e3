// The "Page Configuration" dialog: name, background, colour and cycling of
// the page on show, page zoom, delete and duplicate. Modeless, stay-on-top.
#pragma once
#include <QDialog>
#include <QString>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QSpinBox;

class TPageNames : public QDialog {
  Q_OBJECT
 public:
  explicit TPageNames(QWidget* owner);

  QLineEdit* PageName = nullptr;  // at most 26 characters typed
  QLineEdit* FileName = nullptr;  // at most 20 typed; browsing fills longer names
  QPushButton* Browse = nullptr;  // beside the file name (rights 7)
  QCheckBox* Tile = nullptr;
  QCheckBox* HStretch = nullptr;  // "Horizontal Stretch"
  QCheckBox* VStretch = nullptr;  // "Vertical Stretch"
  QCheckBox* ExcludeCycle = nullptr;
  QLineEdit* ColourBox = nullptr;  // shows the page colour
  QPushButton* ColourButton = nullptr;
  QPushButton* ZoomOut = nullptr;  // "-5%"
  QPushButton* ZoomIn = nullptr;   // "+5%"
  QPushButton* Delete = nullptr;
  QPushButton* Browse2 = nullptr;  // beside Apply (no rights needed)
  QPushButton* Apply = nullptr;
  QPushButton* Close = nullptr;
  QPushButton* DuplButton = nullptr;  // "Dupl.To >"
  QSpinBox* DuplTo = nullptr;         // 1..99

  // The colour the dialog holds for the page.
  int Colour() const { return colour_; }
  void SetColour(int colour);
  // Shows the record of the page on show.
  void ShowRecord();

  void ZoomOutClick();
  void ZoomInClick();
  void DeleteClick();
  void BrowseClick();
  void Browse2Click();
  void ColourClick();
  void ApplyClick();
  void CloseClick();
  void DuplClick();
  void DuplToChange();

 private:
  void BrowseBackground();
  int colour_ = 0;
  QString lastName_, lastFile_;
};

// Opens a page dialog near the control that asked for it (none: at its home
// place) and gives it; it frees itself when closed.
TPageNames* OpenPageNames(QWidget* owner, QWidget* control = nullptr);
