// The page display: the page selector, page changes, cycling and zoom, the
// painting of the page background and the page area's mouse routing with
// its pop-up menu. Main thread only.
#pragma once
#include <QImage>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <string>

class QComboBox;
class QMouseEvent;
class QPainter;
struct QelLine;

extern const char* const DefaultHeaderPicture;  // "media\backgrounds\Fieldhub_Header.jpg"

// The page area's paint box: the page background and lines; the instrument
// controls are its children.
class PagePaintBox : public QWidget {
  Q_OBJECT
 public:
  explicit PagePaintBox(QWidget* parent = nullptr);
  // Paint events draw the page only while attached (a page change detaches).
  bool attached = true;
  // The page as painted (background and lines), for colour samples;
  // painted now when it is out of date.
  const QImage& Painted();
  // Copies of the picture made by the last tiled paint (tests).
  int TileCopies() const { return tileCopies_; }
  // The background is painted again at the next paint event.
  void Invalidate();
  // The page painted into an image of the paint box's size.
  QImage Render();
  // The page as painted, within the rectangle (paint box coordinates): the
  // kept picture and what lies over it.
  void PaintPiece(QPainter& p, const QRect& area);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void PaintBoxPaint(QPainter& p, const QSize& size);
  // What the painted image was made from; a change repaints the page.
  std::string Snapshot() const;
  QImage painted_;
  std::string snapshot_;
  bool valid_ = false;
  int tileCopies_ = 0;
};

// What the page display needs of the lines on pages; the lines fill it in.
// Empty hooks: pages have no lines.
struct PageLineHooks {
  std::function<void(QPainter&)> draw;                 // DrawPageLines
  std::function<QelLine*(int x, int y)> lineAt;        // LineAt
  std::function<QelLine*(int x, int y)> grabLineEnd;   // GrabLineEnd
  std::function<QelLine*(int x, int y)> newLine;       // width 3, black, on the page on show
  std::function<bool(QelLine*)> onCurrentPage;         // the line lies on the page on show
  std::function<void(QelLine*, int x, int y)> dragTo;  // MoveLineEnds from its end 2 to the point
  std::function<void(QelLine*, int x, int y)> finish;  // QelLine::Finish
  std::function<void(QelLine*)> properties;            // the line dialog
  std::function<void(QPainter&)> overlay;              // drawn over the painted page
  std::function<bool(int x, int y)> toolPress;         // a left press taken by a line tool
};
PageLineHooks& PageLines();

// The page pop-up menu's windows and the nudge window's pick; the forms that
// own them fill these in. Empty: the item does nothing.
struct PageMenuHooks {
  std::function<void(int x, int y)> addInstrument;   // the palette at a page point
  std::function<void()> moveInstruments;             // the nudge window
  std::function<void(int x, int y)> nudgePickPoint;  // a left click given to the nudge window
  std::function<void()> beep;
  // Further items before "Close" for a user with the rights, and their command.
  std::function<QStringList()> extraItems;
  std::function<void(const QString& item, const QPoint& pagePoint)> extraChosen;
  // Picks an item of a shown menu (tests); empty: the menu pops up.
  std::function<QString(const QStringList& items)> choose;
};
PageMenuHooks& PageMenu();

// Installs the selector and the paint box, and the page table's and the
// instruments' page hooks. Either may be none (tests).
void InstallPageDisplay(QComboBox* select, PagePaintBox* paintBox);
void RemovePageDisplay();

// Makes the page current: selector text, hide the old page's instruments,
// paint the new page, show its instruments.
void ShowPage(int page);
// For pages 1..100: modified, selector refilled, page shown.
void SelectPage(int page);
// The next (or previous) page holding an instrument and, while cycling,
// not excluded from cycling; nothing when none qualifies.
void StepPage(bool backwards);
// The 100 items "%02d: " + name, the selection at CurrentPage - 1.
void FillPageList();
// Every instrument of the page on show: update, then show.
void ShowPageGadgets();
// Background repainted, then every instrument redrawn.
void RedrawPage();
// While held, the page area and its instruments paint nothing (a load fills
// them in bit by bit); the last release paints them whole. Holds nest.
void HoldPagePaint(bool hold);
// The paint box repainted at once.
void RefreshPage();
// The paint box's size: the page area's (less 5 pixels, given by the
// layout), or more when the page's instruments reach further, so that the
// page area scrolls to them. An empty size keeps the last one given.
void FitPaintBox(const QSize& area = QSize());
// Sizes and places of the page's instruments times the factor (value
// indicators and LEDs keep their size).
void ZoomPage(double factor);
// The selector's change (rights mask 1): cycling off and the page shown;
// refused, the selection returns to the page on show.
void PageSelectChange(int index);
// "%02d: %s".
std::string PageSelectText(int page);

// The page area's mouse events, in paint box coordinates.
void PageMouseDown(QMouseEvent* event);
void PageMouseMove(QMouseEvent* event);
void PageMouseUp(QMouseEvent* event);
// The page pop-up menu at the cursor (the click point is remembered).
void ShowPageMenu(const QPoint& pagePoint);
// The items the menu shows for the logged-on user (rights asked, message shown).
QStringList PageMenuItems(bool allowed);
