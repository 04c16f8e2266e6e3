/*
 * Paints the lines of the page on show and edits one line at a time in a modeless dialog. The
 * painter walks the shared line list on each call. The dialog keeps a bare pointer and asks Line()
 * again in each handler, because the line can be deleted while the dialog is open. Width and
 * colour edits go straight into the line, then mark the configuration modified and run the
 * LineEnv() hook.
 */
#include "pages/editors/lines_ui.h"

#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>

#include <algorithm>

#include "base/config/config.h"
#include "base/widgets/number_edits_ui.h"
#include "base/widgets/picklists_ui.h"
#include "base/widgets/formkit_ui.h"
#include "pages/controls/gadgetcontrol_ui.h"
#include "pages/lines.h"
#include "platform/colours_ui.h"

namespace {

// Becomes null by itself when the dialog is destroyed, so closing the dialog needs no extra step
// here.
QPointer<TLineProperties> g_open;

void LineChanged() {
  MarkConfigModified();
  if (LineEnv().changed) LineEnv().changed();
}

}  // namespace

void DrawPageLines(QPainter& p) {
  p.save();
  for (const QelLine* l = LineList; l; l = l->next) {
    if (l->page != CurrentPage || (l->x1 == l->x2 && l->y1 == l->y2)) continue;
    QPen pen(ColourToQColor(int(l->colour)));
    // A pen of width 0 means a one pixel cosmetic pen to Qt, so the width is kept at 1 or more.
    pen.setWidth(std::max(1, int(l->width)));
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    p.drawLine(l->x1, l->y1, l->x2, l->y2);
  }
  p.restore();
}

// Reads the line at once, so the caller must pass a live one; OpenLineProperties checks that
// first.
TLineProperties::TLineProperties(QWidget* owner, QelLine* line) : QDialog(owner), line_(line) {
  setObjectName("LineProperties");
  setWindowTitle("Lines");
  setModal(false);
  auto* grid = new QGridLayout(this);
  grid->addWidget(MakeLabel(this, "Width"), 0, 0);
  WidthSpin = MakeSpin(this, "WidthSpin", 1, kLineMaxWidth);
  // Set before the signal is connected, so filling in the start value does not count as an edit.
  WidthSpin->setValue(std::clamp(int(line->width), 1, kLineMaxWidth));
  grid->addWidget(WidthSpin, 0, 1);
  SetColour = MakeButton(this, "SetColour", "Set Colour");
  Delete = MakeButton(this, "Delete", "Delete");
  Close = MakeButton(this, "Close", "Close");
  grid->addWidget(SetColour, 1, 0, 1, 2);
  grid->addWidget(Delete, 2, 0);
  grid->addWidget(Close, 2, 1);
  // An emptied field is ignored, so the line keeps its width while a new number is being typed.
  connect(WidthSpin, &QSpinBox::textChanged, this, [this](const QString& text) {
    if (!text.isEmpty()) WidthChange();
  });
  connect(SetColour, &QPushButton::clicked, this, &TLineProperties::SetColourClick);
  connect(Delete, &QPushButton::clicked, this, &TLineProperties::DeleteClick);
  connect(Close, &QPushButton::clicked, this, &QDialog::close);
}

QelLine* TLineProperties::Line() const { return IsLiveLine(line_) ? line_ : nullptr; }

void TLineProperties::WidthChange() {
  QelLine* l = Line();
  if (!l) return;
  ValidateSpinEdit(WidthSpin, kNewLineWidth);
  // An unchanged width returns here and leaves the configuration unmarked.
  if (l->width == WidthSpin->value()) return;
  l->width = WidthSpin->value();
  LineChanged();
}

void TLineProperties::SetColourClick() {
  QelLine* l = Line();
  if (!l) return;
  const int colour = PickColour(int(l->colour));
  // The picker runs its own loop: the line may have gone meanwhile.
  if (!(l = Line())) return;
  if (uint32_t(colour) == l->colour) return;
  l->colour = uint32_t(colour);
  LineChanged();
}

void TLineProperties::DeleteClick() {
  if (QelLine* l = Line()) DeleteLine(l);
  close();
}

TLineProperties* OpenLineProperties(QWidget* owner, QelLine* line) {
  if (!IsLiveLine(line)) return nullptr;
  if (g_open) g_open->close();
  auto* form = new TLineProperties(owner, line);
  form->setAttribute(Qt::WA_DeleteOnClose);
  PlaceDialogNear(form, nullptr, 10);
  // The size must be settled first, as the position is worked out from it. A line from (300,120)
  // to (200,180) with a form of 160 by 140 gives x = 200 - 80 = 120 and y = 120 + 70 = 190, in
  // page coordinates.
  form->adjustSize();
  // Over the line: its upper end and leftmost point, on the screen.
  QPoint at(std::min(line->x1, line->x2) - form->width() / 2, std::min(line->y1, line->y2) + form->height() / 2);
  if (QWidget* page = GadgetPageArea()) at = page->mapToGlobal(at);
  MoveOnScreen(form, at);
  g_open = form;
  form->show();
  return form;
}

TLineProperties* OpenedLineProperties() { return g_open.data(); }
