/*
 * Shows the palette window and makes its icons. An icon comes from a picture file or, failing
 * that, from the kind's real control drawn off screen, and is then kept for the life of the
 * program. The icon labels pass clicks and mouse moves to the dialog. A click goes through
 * PlaceFromPalette to the properties editor, and the palette then closes and frees itself.
 */
#include "pages/editors/palette_ui.h"
#include "base/widgets/formkit_ui.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolTip>

#include "base/config/config.h"
#include "base/files/fileutil.h"
#include "base/widgets/piccache_ui.h"
#include "base/widgets/picklists_ui.h"
#include "platform/colours_ui.h"
#include "pages/instruments/gadget.h"
#include "pages/controls/gadgetcontrol_ui.h"
#include "pages/controls/instrument_ui.h"
#include "pages/editors/palette.h"
#include "pages/editors/properties_ui.h"

namespace {

// Mouse tracking makes Qt send moves with no button held, which the hints depend on.
class IconLabel : public QLabel {
 public:
  IconLabel(TInstruments* palette, int kind) : QLabel(palette), palette_(palette), kind_(kind) {
    setMouseTracking(true);
  }

 protected:
  void mousePressEvent(QMouseEvent* e) override {
    if (e->button() == Qt::LeftButton) palette_->IconClicked(kind_);
  }
  // The base handler is not called, so the event stays accepted and does not go on to the dialog,
  // whose own handler would wipe the hint just shown.
  void mouseMoveEvent(QMouseEvent* e) override { palette_->IconHovered(kind_, e->globalPosition().toPoint()); }

 private:
  TInstruments* palette_;
  int kind_;
};

// Draws over the given image, or over a fresh 64 pixel square when either side is under 48. On
// that square the frame is 58 wide, so the sun has a radius of 5.8 around the point 46.5, 20.4.
void PaintPicturePlaceholder(QImage& image, int kind) {
  if (image.width() < 48 || image.height() < 48) {
    image = QImage(kPaletteIconSize, kPaletteIconSize, QImage::Format_RGB32);
    image.fill(QColor(240, 240, 240));
  }
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF r = image.rect().adjusted(3, 3, -3, -3);
  p.fillRect(r, QColor(150, 200, 240));
  p.setBrush(QColor(250, 210, 60));
  p.setPen(Qt::NoPen);
  p.drawEllipse(QPointF(r.right() - r.width() * 0.25, r.top() + r.height() * 0.3), r.width() * 0.1, r.width() * 0.1);
  QPainterPath hills;
  hills.moveTo(r.left(), r.bottom());
  hills.lineTo(r.left(), r.top() + r.height() * 0.7);
  hills.quadTo(r.center().x() - r.width() * 0.2, r.top() + r.height() * 0.35, r.center().x(),
               r.top() + r.height() * 0.65);
  hills.quadTo(r.right() - r.width() * 0.2, r.top() + r.height() * 0.5, r.right(), r.top() + r.height() * 0.7);
  hills.lineTo(r.right(), r.bottom());
  hills.closeSubpath();
  p.setBrush(QColor(60, 150, 70));
  p.drawPath(hills);
  p.setBrush(Qt::NoBrush);
  // The frame colour is all that differs in what is painted for the picture kinds.
  p.setPen(QPen(kind == gkDGraphic ? QColor(200, 60, 40) : QColor(90, 90, 90), 3));
  p.drawRect(r);
}

// The kind's control, made on a throw-away instrument that never reaches
// the page, drawn with its value part way up its range.
QImage RenderKind(int kind) {
  GadgetEnvironment& env = GadgetEnv();
  const auto control = env.control;
  const auto destroyed = env.gadgetDestroyed;
  // With both hooks off, making and destroying the sample does not reach the page's controls. They
  // are put back at the end, so a return added in between would leave the page without them.
  env.control = nullptr;
  env.gadgetDestroyed = nullptr;
  // Making the sample may mark the configuration modified. The mark is cleared afterwards only if
  // it was not set before, so real unsaved changes keep theirs.
  const bool modified = ConfigModified();
  QImage image;
  if (Gadget* g = NewGadget(kind, 1, "")) {
    g->caption = KindName(kind);
    g->port = PortAddress{0, 0, QELVAR};
    g->range = ScaleRange{0, 1000, 0.0, 100.0};
    g->SecM = 600;
    g->SecH = 800;
    g->DoAction(gaApply);
    g->view.caption = g->caption;
    const SignalView& s = g->view.signal;
    // 60 percent of the span: 0 to 100 gives 60.
    g->view.value = s.valueFrom + 0.6 * (s.valueTo - s.valueFrom);
    g->view.digital = s.digitalFrom + int(0.6 * (s.digitalTo - s.digitalFrom));
    QWidget holder;
    // The holder is there only to own and size the control; grab() draws it without a window on
    // the screen.
    holder.setAttribute(Qt::WA_DontShowOnScreen);
    InstrumentWidget* w = MakeGadgetControl(*g, &holder);
    w->Sync(*g);
    w->move(0, 0);
    // An instrument without a size still gets a holder of at least one pixel.
    holder.resize(std::max(1, g->view.width), std::max(1, g->view.height));
    w->show();
    image = w->grab().toImage();
    // A picture kind without its picture: a small landscape stands for one.
    if (Gadget::IsPicture(kind)) PaintPicturePlaceholder(image, kind);
    // The control lets go of the instrument and is deleted before the sweep, so it never points at
    // a freed one. Deleting it also takes it out of the holder, which would otherwise delete it at
    // the end of the block.
    w->DetachGadget();
    delete w;
    g->MarkDeleted();
    SweepDeletedGadgets();
  }
  if (!modified) MarkConfigSaved();
  env.control = control;
  env.gadgetDestroyed = destroyed;
  return image;
}

// A drawn control keeps its proportions in the square icon: it is centred
// on a square of the palette's face before the square is scaled.
QImage Squared(const QImage& image) {
  // An image of 120 by 40 lands at top 40 of a 120 square. An empty or already square image is
  // passed through.
  if (image.isNull() || image.width() == image.height()) return image;
  const int side = std::max(image.width(), image.height());
  QImage square(side, side, QImage::Format_RGB32);
  square.fill(QColor(240, 240, 240));
  QPainter p(&square);
  p.drawImage((side - image.width()) / 2, (side - image.height()) / 2, image);
  return square;
}

}  // namespace

// The kind is checked before it indexes the cache. Each icon is made once, so a picture file added
// or changed later is not seen until the program starts again.
QImage PaletteIcon(int kind) {
  static QImage icons[kGadgetKinds];
  if (!Gadget::IsValidKind(kind)) return QImage();
  QImage& icon = icons[kind];
  if (!icon.isNull()) return icon;
  const std::string file = std::string("GadgetPics\\") + KindName(kind) + ".jpg";
  QImage image;
  if (FileExistsApp(file)) LoadPicture(image, file, true);
  if (image.isNull()) image = Squared(RenderKind(kind));
  if (image.isNull()) LoadErrorPicture(image);
  // The proportions are ignored, so a picture file that is not square is stretched; only drawn
  // controls went through Squared.
  icon = image.scaled(kPaletteIconSize, kPaletteIconSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  return icon;
}

// The old instrument is held as a reference that is checked at the click, because it may be
// deleted while the palette is open.
TInstruments::TInstruments(QWidget* owner, int top, int left, bool replace, Gadget* old)
    : QDialog(owner), replace_(replace), old_(LiveGadget(old)), top_(top), left_(left) {
  setAttribute(Qt::WA_DeleteOnClose);
  setObjectName("TInstruments");
  setWindowTitle("Instruments");
  setWindowFlag(Qt::WindowStaysOnTopHint, true);
  // Lets the bare dialog see moves too, so that leaving an icon clears its hint.
  setMouseTracking(true);
  Text = MakeNamedLabel(this, "Text", "Click on an Instrument Icon to add it to the display");
  Text->setAlignment(Qt::AlignCenter);
  Text->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  Text->setGeometry(6, 4, 414, 25);
  CloseButton = MakeButton(this, "Close", "Close", 426, 4, 78, 25);
  connect(CloseButton, &QPushButton::clicked, this, [this] { close(); });
  // QRect's bottom is the last row inside it, hence the 1: top 4 and height 25 give 29, and the
  // first icons start at 34.
  const int textBottom = Text->geometry().bottom() + 1;
  setFixedSize(PaletteWidth(), PaletteHeight(textBottom));
  for (int k = 0; k < kGadgetKinds; ++k) {
    auto* icon = new IconLabel(this, k);
    icon->setObjectName(QString("Icon%1").arg(k));
    icon->setGeometry(PaletteIconLeft(k), PaletteIconTop(k, textBottom), kPaletteIconSize, kPaletteIconSize);
    icon->setPixmap(QPixmap::fromImage(PaletteIcon(k)));
    icon->setScaledContents(true);
    Icons[k] = icon;
  }
}

void TInstruments::IconClicked(int kind) {
  // left comes before top here, the other way round from the palette's constructor and
  // OpenPalette.
  Gadget* g = PlaceFromPalette(kind, replace_, old_, left_, top_);
  if (g) {
    // Taken before the editor opens, since the instrument may be gone when OpenProperties returns;
    // the plain pointer must not be used after that.
    const GadgetRef made(g);
    // A new label's text reads on the page it is made on.
    if (!replace_) StartReadableOn(*g, uint32_t(QColorToColour(SamplePageAround(g->view))));
    OpenProperties(g);
    if (Gadget* live = ValidateGadget(made)) live->DoAction(gaApply);
  }
  // Closes also when nothing was placed.
  close();
}

void TInstruments::IconHovered(int kind, const QPoint& globalPos) {
  hint_ = QString::fromUtf8(PaletteHint(kind));
  // The tooltip is set for Qt's own delayed display, and showText brings the same text up at once.
  setToolTip(hint_);
  QToolTip::showText(globalPos, hint_, this);
}

void TInstruments::BackgroundHovered() {
  hint_.clear();
  setToolTip(QString());
  QToolTip::hideText();
}

void TInstruments::mouseMoveEvent(QMouseEvent* event) {
  BackgroundHovered();
  QDialog::mouseMoveEvent(event);
}

TInstruments* OpenPalette(int top, int left, bool replace, Gadget* old) {
  auto* palette = new TInstruments(DialogHomeWindow(), top, left, replace, old);
  PlaceDialogNear(palette, nullptr, 100);
  palette->show();
  return palette;
}
