/*
 * Builds the modeless page dialog and moves one page record between PageTable and its widgets.
 * ShowRecord fills the widgets, the user edits them freely, and only ApplyClick gathers them into
 * a new record and hands it to ApplyPageRecord. The colour has no editable widget of its own, so
 * colour_ carries it between the two. Zoom, delete and duplicate act on the page directly and
 * bypass the edited fields. The handlers that change a page ask for right 7 first.
 */
#include "pages/editors/pagenames_ui.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

#include "base/files/db.h"
#include "pages/pagetable.h"
#include "platform/colours_ui.h"
#include "base/config/config.h"
#include "base/widgets/filedialogs_ui.h"
#include "base/files/fileutil.h"
#include "base/dialogs/msgbox.h"
#include "base/widgets/number_edits_ui.h"
#include "base/widgets/picklists_ui.h"
#include "base/users/users.h"
#include "base/widgets/formkit_ui.h"

namespace {

constexpr int kNameTyped = 26;
constexpr int kFileTyped = 20;
// Zooming out divides by the same factor, about 0.952, so one step in and one step out multiply to
// 1.
constexpr double kZoomStep = 1.05;

// Typing may not make the text longer than the limit; a longer text set by
// the program (a browsed file name) stays and can still be shortened.
void LimitTyping(QLineEdit* edit, QString& last, int limit) {
  // textEdited fires for typing but not for setText, so putting the old text back does not call
  // this handler again. The reference to last must stay good while the edit can be typed in, which
  // is why it is a member of the dialog. With a limit of 20 and a browsed name of 35 characters,
  // typing a 36th is undone, while deleting down to 34 is taken and becomes the new ceiling.
  QObject::connect(edit, &QLineEdit::textEdited, edit, [edit, &last, limit](const QString& text) {
    if (text.size() > limit && text.size() > last.size()) {
      const int cursor = edit->cursorPosition();
      edit->setText(last);
      // setText moves the cursor to the end, so its place is put back, held within the restored
      // text.
      edit->setCursorPosition(std::min(cursor, static_cast<int>(last.size())));
      return;
    }
    last = text;
  });
}

}  // namespace

TPageNames::TPageNames(QWidget* owner) : QDialog(owner) {
  setObjectName("PageNames");
  setWindowTitle("Page Configuration");
  setModal(false);

  auto* grid = new QGridLayout(this);
  QLabel* nameLabel = MakeLabel(this, "Page Name");
  PageName = MakeEdit(this, "PageName");
  grid->addWidget(nameLabel, 0, 0);
  grid->addWidget(PageName, 0, 1, 1, 3);

  QLabel* fileLabel = MakeLabel(this, "File");
  FileName = MakeEdit(this, "FileName");
  Browse = MakeButton(this, "Browse", "Browse");
  grid->addWidget(fileLabel, 1, 0);
  grid->addWidget(FileName, 1, 1, 1, 2);
  grid->addWidget(Browse, 1, 3);

  Tile = MakeCheck(this, "Tile", "Tile Background");
  HStretch = MakeCheck(this, "HStretch", "Horizontal Stretch");
  VStretch = MakeCheck(this, "VStretch", "Vertical Stretch");
  ExcludeCycle = MakeCheck(this, "ExcludeCycle", "Exclude From Page Cycle");
  grid->addWidget(Tile, 2, 0, 1, 2);
  grid->addWidget(HStretch, 2, 2, 1, 2);
  grid->addWidget(VStretch, 3, 2, 1, 2);
  grid->addWidget(ExcludeCycle, 3, 0, 1, 2);

  ColourBox = MakeEdit(this, "ColourBox");
  ColourBox->setReadOnly(true);
  ColourBox->setFixedWidth(40);
  ColourBox->setAutoFillBackground(true);
  ColourButton = MakeButton(this, "ColourButton", "Colour");
  ZoomOut = MakeButton(this, "ZoomOut", "-5%");
  ZoomIn = MakeButton(this, "ZoomIn", "+5%");
  auto* row = new QHBoxLayout;
  row->addWidget(ColourBox);
  row->addWidget(ColourButton);
  row->addStretch();
  row->addWidget(ZoomOut);
  row->addWidget(ZoomIn);
  grid->addLayout(row, 4, 0, 1, 4);

  DuplButton = MakeButton(this, "DuplButton", "Dupl.To >");
  DuplTo = MakeSpin(this, "DuplTo", 1, kMaxPages - 1);
  DuplTo->setValue(1);
  Delete = MakeButton(this, "Delete", "Delete");
  auto* row2 = new QHBoxLayout;
  row2->addWidget(DuplButton);
  row2->addWidget(DuplTo);
  row2->addStretch();
  row2->addWidget(Delete);
  grid->addLayout(row2, 5, 0, 1, 4);

  Browse2 = MakeButton(this, "Browse2", "Browse");
  Apply = MakeButton(this, "Apply", "Apply");
  Close = MakeButton(this, "Close", "Close");
  auto* row3 = new QHBoxLayout;
  row3->addWidget(Browse2);
  row3->addStretch();
  row3->addWidget(Apply);
  row3->addWidget(Close);
  grid->addLayout(row3, 6, 0, 1, 4);

  // The limiter keeps references to these two members, so code that fills the boxes has to set
  // them as well.
  LimitTyping(PageName, lastName_, kNameTyped);
  LimitTyping(FileName, lastFile_, kFileTyped);

  connect(ZoomOut, &QPushButton::clicked, this, [this] { ZoomOutClick(); });
  connect(ZoomIn, &QPushButton::clicked, this, [this] { ZoomInClick(); });
  connect(Delete, &QPushButton::clicked, this, [this] { DeleteClick(); });
  connect(Browse, &QPushButton::clicked, this, [this] { BrowseClick(); });
  connect(Browse2, &QPushButton::clicked, this, [this] { Browse2Click(); });
  connect(ColourButton, &QPushButton::clicked, this, [this] { ColourClick(); });
  connect(Apply, &QPushButton::clicked, this, [this] { ApplyClick(); });
  connect(Close, &QPushButton::clicked, this, [this] { CloseClick(); });
  connect(DuplButton, &QPushButton::clicked, this, [this] { DuplClick(); });
  connect(DuplTo, &QSpinBox::editingFinished, this, [this] { DuplToChange(); });

  // Comes after the widgets are made, since it writes to nearly all of them.
  ShowRecord();
  StyleDialog(this);
}

// colour_ keeps the number as given and only the swatch gets the converted colour, so an Apply
// without a new choice writes back the value that ShowRecord read.
void TPageNames::SetColour(int colour) {
  colour_ = colour;
  QPalette p = ColourBox->palette();
  // The swatch shows the page's colour as the page is painted.
  p.setColor(QPalette::Base, ColourToQColor(ColourAsRead(colour)));
  // Both palette roles are set, so the edit's own face and its auto-filled background agree.
  p.setColor(QPalette::Window, ColourToQColor(ColourAsRead(colour)));
  ColourBox->setPalette(p);
}

// An invalid CurrentPage shows page 1, so the table is not indexed out of range. The last texts
// are set by hand because setText does not reach the typing limiter, which would otherwise restore
// the previous page's text.
void TPageNames::ShowRecord() {
  const int page = ValidPage(CurrentPage) ? CurrentPage : 1;
  const PAGEDATA& r = PageTable[page];
  lastName_ = Q(r.name);
  lastFile_ = Q(r.background);
  PageName->setText(lastName_);
  FileName->setText(lastFile_);
  Tile->setChecked(r.tile);
  // The horizontal box goes with wStretch and the vertical one with hStretch; ApplyClick must keep
  // the same pairing.
  HStretch->setChecked(r.wStretch);
  VStretch->setChecked(r.hStretch);
  ExcludeCycle->setChecked(r.excludeCycle);
  SetColour(int(r.colour));
}

void TPageNames::ZoomOutClick() {
  if (!RequirePrivilege(7)) return;
  ZoomCurrentPage(1.0 / kZoomStep);
}

void TPageNames::ZoomInClick() {
  if (!RequirePrivilege(7)) return;
  ZoomCurrentPage(kZoomStep);
}

void TPageNames::DeleteClick() {
  if (!RequirePrivilege(7)) return;
  // Any answer but Yes leaves the page as it is.
  if (ShowMessageBox("Delete All Instruments\non this page\nAre You Sure?", kMbStyleYesno) != kMbResultYes) return;
  DeletePage(CurrentPage);
  // The page's record is reset: show it, so that Apply cannot put it back.
  ShowRecord();
}

// Changes the box only; the page gets the new background at Apply. The chosen name is compared
// with the box's text both as typed and in its full form below the program folder, so picking the
// same file again also counts as no change.
void TPageNames::BrowseBackground() {
  const std::string current = FileName->text().toStdString();
  const std::string chosen = BrowseForFile(this, "Media\\backgrounds", current,
                                           "Graphic Files (*.jpg,*.jpeg,*.bmp)|*.JPG;*.BMP;*.JPEG", "JPG");
  // A Cancel leaves the box as it was.
  if (chosen == current || chosen == LowerBelowProgramFolder(AbsolutePath(current))) return;
  // The limiter's memory moves with the box; otherwise the next refused key would bring back the
  // name from before browsing.
  lastFile_ = Q(NormalisePath(chosen));
  FileName->setText(lastFile_);
}

void TPageNames::BrowseClick() {
  if (!RequirePrivilege(7)) return;
  BrowseBackground();
}

// Needs no right because it only fills the box, and ApplyClick asks before anything is stored.
void TPageNames::Browse2Click() { BrowseBackground(); }

// The picked colour stays in the dialog until Apply.
void TPageNames::ColourClick() { SetColour(PickColour(colour_)); }

// The record is built afresh and not read from PageTable, so a setting added to the dialog has to
// be copied here as well as in ShowRecord.
void TPageNames::ApplyClick() {
  if (!RequirePrivilege(7)) return;
  PAGEDATA edited;
  edited.name = PageName->text().toStdString();
  edited.colour = uint32_t(colour_);
  edited.background = FileName->text().toStdString();
  edited.tile = Tile->isChecked();
  edited.excludeCycle = ExcludeCycle->isChecked();
  edited.wStretch = HStretch->isChecked();
  edited.hStretch = VStretch->isChecked();
  ApplyPageRecord(CurrentPage, edited);
}

void TPageNames::CloseClick() { close(); }

void TPageNames::DuplToChange() { ValidateSpinEdit(DuplTo, DuplTo->maximum()); }

void TPageNames::DuplClick() {
  if (RequirePrivilege(7)) {
    // Checks the number once more, so the duplicate does not depend on editingFinished having
    // fired first.
    DuplToChange();
    DuplicateShownPageTo(DuplTo->value());
  }
  // The dialog closes even when the right is refused.
  close();
}

// Each call makes another dialog. The pointer is good only until that dialog closes, so a caller
// must not keep it beyond that.
TPageNames* OpenPageNames(QWidget* owner, QWidget* control) {
  auto* form = new TPageNames(owner);
  form->setAttribute(Qt::WA_DeleteOnClose);
  PlaceDialogNear(form, control, 10);
  form->show();
  return form;
}
