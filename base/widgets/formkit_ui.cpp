/*
 * Makes named Qt controls, and rebuilds a finished form so that its contents can scroll. A maker
 * that takes a rectangle calls the one without and then places the result, so names and texts are
 * set in one spot. ScrollFormContents moves the controls, laid out or placed by hand, into a body
 * inside a scroll area and keeps a bottom row of buttons outside it. ScrolledFormSize reads that
 * arrangement back, so it comes second. The controls must exist before the first
 * ScrollFormContents call, since a later one moves nothing.
 */
#include "base/widgets/formkit_ui.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

QString Q(const std::string& utf8) { return QString::fromStdString(utf8); }
std::string S(const QString& text) { return text.toStdString(); }

namespace {

template <typename W>
W* Placed(W* w, int x, int y, int width, int height) {
  w->setGeometry(x, y, width, height);
  return w;
}

// A kind that takes its text when made, named.
template <typename W>
W* Texted(QWidget* parent, const char* name, const char* text) {
  auto* w = new W(QString::fromUtf8(text), parent);
  w->setObjectName(name);
  return w;
}

}  // namespace

QLabel* MakeLabel(QWidget* parent, const char* text) { return new QLabel(QString::fromUtf8(text), parent); }
QLabel* MakeLabel(QWidget* parent, const char* text, int x, int y, int width, int height) {
  return Placed(MakeLabel(parent, text), x, y, width, height);
}

QLabel* MakeNamedLabel(QWidget* parent, const char* name, const char* text) {
  return Texted<QLabel>(parent, name, text);
}
QLabel* MakeNamedLabel(QWidget* parent, const char* name, const char* text, int x, int y, int width, int height) {
  return Placed(MakeNamedLabel(parent, name, text), x, y, width, height);
}

QPushButton* MakeDialogButton(QWidget* parent, const char* name, const char* text) {
  return Texted<QPushButton>(parent, name, text);
}
QPushButton* MakeButton(QWidget* parent, const char* name, const char* text) {
  QPushButton* b = MakeDialogButton(parent, name, text);
  b->setAutoDefault(false);
  return b;
}
QPushButton* MakeButton(QWidget* parent, const char* name, const char* text, int x, int y, int width, int height) {
  return Placed(MakeButton(parent, name, text), x, y, width, height);
}

QLineEdit* MakeEdit(QWidget* parent, const char* name) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(name);
  return e;
}
QLineEdit* MakeEdit(QWidget* parent, const char* name, int x, int y, int width, int height) {
  return Placed(MakeEdit(parent, name), x, y, width, height);
}

QCheckBox* MakeCheck(QWidget* parent, const char* name, const char* text) {
  return Texted<QCheckBox>(parent, name, text);
}
QCheckBox* MakeCheck(QWidget* parent, const char* name, const char* text, int x, int y, int width, int height) {
  return Placed(MakeCheck(parent, name, text), x, y, width, height);
}

QSpinBox* MakeSpin(QWidget* parent, const char* name, int lowest, int highest) {
  auto* s = new QSpinBox(parent);
  s->setObjectName(name);
  // Setting the range also pulls the value into it: a new box holds 0, so with lowest 1 it shows
  // 1.
  s->setRange(lowest, highest);
  return s;
}
QSpinBox* MakeSpin(QWidget* parent, const char* name, SpinRange range, int x, int y, int width, int height) {
  return Placed(MakeSpin(parent, name, range.lowest, range.highest), x, y, width, height);
}

QComboBox* MakeCombo(QWidget* parent, const char* name) {
  auto* c = new QComboBox(parent);
  c->setObjectName(name);
  return c;
}
QComboBox* MakeCombo(QWidget* parent, const char* name, int x, int y, int width, int height) {
  return Placed(MakeCombo(parent, name), x, y, width, height);
}

QGroupBox* MakeGroup(QWidget* parent, const char* name, const char* title) {
  return Texted<QGroupBox>(parent, name, title);
}

QRadioButton* MakeRadio(QWidget* parent, const char* name, const char* text) {
  return Texted<QRadioButton>(parent, name, text);
}
QRadioButton* MakeRadio(QWidget* parent, const char* name, const char* text, int x, int y, int width, int height) {
  return Placed(MakeRadio(parent, name, text), x, y, width, height);
}

namespace {

// The last item of a form's layout when it is a row of buttons (spacers
// aside), taken out of the layout; none otherwise.
QLayout* TakeTrailingButtonRow(QLayout* layout) {
  // Below 1 the layout is empty or has a single item; a form that is nothing but its button row is
  // left whole.
  const int last = layout->count() - 1;
  if (last < 1) return nullptr;
  QLayout* row = layout->itemAt(last)->layout();
  if (!row) return nullptr;
  int buttons = 0;
  for (int i = 0; i < row->count(); ++i) {
    QLayoutItem* item = row->itemAt(i);
    if (item->spacerItem()) continue;
    // A label, an edit or a nested layout in the row fails the cast, and the whole row then
    // scrolls with the rest.
    if (!qobject_cast<QAbstractButton*>(item->widget())) return nullptr;
    ++buttons;
  }
  if (buttons == 0) return nullptr;
  layout->takeAt(last);
  // Qt refuses to add a layout that still has a parent, so the row must be free before the form's
  // new layout takes it.
  row->setParent(nullptr);
  return row;
}

// The row of a form placed by hand that holds its lowest push button, when
// nothing else reaches down into it: the form's button row (its labels and
// boxes too). rowTop is where the row starts.
std::vector<QWidget*> BottomButtons(const std::vector<QWidget*>& children, int& rowTop) {
  int lowest = -1;
  for (QWidget* w : children)
    if (!w->isHidden() && qobject_cast<QPushButton*>(w)) lowest = std::max(lowest, w->y());
  std::vector<QWidget*> row;
  rowTop = 0;
  if (lowest < 0) return row;
  // A label may start up to 2 pixels above the lowest button and still belong to the row. With
  // that button at y 262, top is 260; if the contents above end at 240, rowTop becomes 258, and if
  // they end at 259, it becomes 259.
  const int top = std::max(0, lowest - 2);
  int above = 0;  // the bottom of what stands above the row
  for (QWidget* w : children) {
    if (w->isHidden()) continue;
    if (w->y() >= top) row.push_back(w);
    else above = std::max(above, w->geometry().bottom() + 1);
  }
  // Something above reaches into the row, so no clean cut exists; rowTop stays 0 and the caller
  // scrolls the full height.
  if (above > top) return {};
  rowTop = std::max(above, top - 2);
  return row;
}

}  // namespace

QScrollArea* ScrollFormContents(QWidget* form) {
  if (!form) return nullptr;
  if (auto* done = form->findChild<QScrollArea*>("qelFormScroll", Qt::FindDirectChildrenOnly)) return done;
  std::vector<QWidget*> children;
  for (QWidget* w : form->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    if (!w->isWindow()) children.push_back(w);
  auto* body = new QWidget;
  body->setObjectName("qelFormBody");
  QLayout* buttonRow = nullptr;
  QWidget* strip = nullptr;
  QMargins margins;
  int spacing = 0;
  if (QLayout* own = form->layout()) {
    margins = own->contentsMargins();
    spacing = std::max(0, own->spacing());
    // Must come before setLayout below, which takes along the controls the layout still manages;
    // the row's buttons stay children of the form this way.
    buttonRow = TakeTrailingButtonRow(own);
    own->setSizeConstraint(QLayout::SetDefaultConstraint);
    body->setLayout(own);  // moves the layout and the controls it manages
    // Controls keep the size they ask for: the area scrolls rather than squashes them.
    body->setMinimumSize(body->sizeHint());
  } else {
    int rowTop = 0;
    const std::vector<QWidget*> row = BottomButtons(children, rowTop);
    const int contentHeight = row.empty() ? form->height() : rowTop;
    if (!row.empty()) {
      strip = new QWidget;
      strip->setObjectName("qelFormButtons");
      int rowBottom = rowTop;
      for (const QWidget* w : row) rowBottom = std::max(rowBottom, w->geometry().bottom() + 1);
      // Up to 8 pixels are kept under the row, cut at the form's bottom: in a form 300 high with
      // rowTop 258 and buttons ending at 287, the strip is 295 - 258 = 37 high.
      strip->setFixedHeight(std::max(1, std::min(form->height(), rowBottom + 8) - rowTop));
      strip->setMinimumWidth(form->width());
    }
    for (QWidget* w : children) {
      const bool inRow = std::find(row.begin(), row.end(), w) != row.end();
      const QRect g = w->geometry();
      // Read before setParent, which hides the control. isHidden is used because isVisible is also
      // false for each control of a form not shown yet.
      const bool hidden = w->isHidden();
      w->setParent(inRow ? strip : body);
      w->setGeometry(inRow ? g.translated(0, -rowTop) : g);
      w->setVisible(!hidden);
    }
    body->setFixedSize(form->width(), contentHeight);
  }
  form->setMinimumSize(0, 0);
  form->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  auto* area = new QScrollArea;
  area->setObjectName("qelFormScroll");
  area->setFrameShape(QFrame::NoFrame);
  // A body with a layout stretches with the area and scrolls below its minimum size; a body placed
  // by hand keeps its fixed size.
  area->setWidgetResizable(body->layout() != nullptr);
  area->setWidget(body);
  auto* all = new QVBoxLayout(form);
  all->setContentsMargins(0, 0, 0, 0);
  all->setSpacing(0);
  all->addWidget(area, 1);
  if (strip) all->addWidget(strip);
  if (buttonRow) {
    // The row has left the old layout's margins, so the sides and bottom are given back here, and
    // the old spacing becomes the gap above it.
    buttonRow->setContentsMargins(margins.left(), spacing, margins.right(), margins.bottom());
    all->addLayout(buttonRow);
  }
  return area;
}

QSize ScrolledFormSize(QWidget* form, QScrollArea* area, const QSize& room) {
  if (!form || !area || !area->widget()) return room;
  const QSize body = area->widget()->layout() ? area->widget()->minimumSize() : area->widget()->size();
  // What stays below the area: the button row.
  int below = 0;
  if (QLayout* all = form->layout()) {
    for (int i = 0; i < all->count(); ++i) {
      QLayoutItem* item = all->itemAt(i);
      if (item->widget() == area) continue;
      below += item->widget() ? item->widget()->minimumHeight() : item->sizeHint().height();
    }
  }
  QSize want(body.width(), body.height() + below);
  const int bar = area->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  // A vertical bar takes width, which can force a horizontal one. Contents of 600 x 500 in a room
  // of 620 x 400 with a bar of 17 need 617 across and give 617 x 400; in a room 610 wide both axes
  // scroll.
  const bool scrollsDown = want.height() > room.height();
  const bool scrollsAcross = want.width() + (scrollsDown ? bar : 0) > room.width();
  if (scrollsDown) want.rwidth() += bar;
  if (scrollsAcross) want.rheight() += bar;
  return want.boundedTo(room);
}
