#include "pages/controls/instrument_ui.h"

#include <QAccessible>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QRadialGradient>
#include <QRegularExpression>
#include <algorithm>
#include <iterator>
#include <cmath>
#include <numbers>
#include <vector>

#include "pages/instruments/drag.h"
#include "pages/instruments/gadgetlist.h"
#include "pages/controls/layercache_ui.h"
#include "platform/colours_ui.h"
#include "base/files/fileutil.h"
#include "base/widgets/formkit_ui.h"

QColor WinColour(uint32_t colour) { return ColourToQColor(int(colour)); }

QFont GadgetQFont(const GadgetFont& font) {
  struct Mapping {
    const char* windows;
    const char* here;
  };
  static const Mapping kFamilies[] = {
      {"ms sans serif", "DejaVu Sans"},
      {"microsoft sans serif", "DejaVu Sans"},
      {"arial", "DejaVu Sans"},
      {"tahoma", "DejaVu Sans"},
      {"verdana", "DejaVu Sans"},
      {"segoe ui", "DejaVu Sans"},
      {"system", "DejaVu Sans"},
      {"helvetica", "DejaVu Sans"},
      {"arial narrow", "DejaVu Sans Condensed"},
      {"arial black", "DejaVu Sans"},
      {"courier", "DejaVu Sans Mono"},
      {"courier new", "DejaVu Sans Mono"},
      {"lucida console", "DejaVu Sans Mono"},
      {"fixedsys", "DejaVu Sans Mono"},
      {"consolas", "DejaVu Sans Mono"},
      {"times new roman", "DejaVu Serif"},
      {"times", "DejaVu Serif"},
      {"georgia", "DejaVu Serif"},
      {"ms serif", "DejaVu Serif"},
  };
  const std::string key = LowerCase(font.name);
  QString family = Q(font.name);
  for (const Mapping& m : kFamilies)
    if (key == m.windows) family = QString::fromLatin1(m.here);
  if (family.isEmpty()) family = QStringLiteral("DejaVu Sans");
  QFont f(family);
  f.setStyleHint(QFont::SansSerif);
  // Points at 96 dots per inch, as the instruments were laid out.
  const int size = std::clamp(font.size, 1, 200);
  f.setPixelSize(std::max(6, int(std::lround(size * 96.0 / 72.0))));
  f.setBold(font.bold);
  f.setItalic(font.italic);
  f.setStrikeOut(font.strikeOut);
  f.setUnderline(font.underline);
  return f;
}

InstrumentMouseHooks& InstrumentMouse() {
  static InstrumentMouseHooks hooks;
  return hooks;
}

namespace {

QPointer<QWidget> g_underPage;
// SetPageUnder was given a page (which may have gone since).
bool g_underSet = false;
// Counts the changes of the page under the controls: a kept picture of a
// piece of it is good while this stays the same.
uint64_t g_underGeneration = 1;

bool PageUnderShown() { return g_underSet && PageUnder().paint; }

// A control paints opaque (its piece of the page first, then its face) where
// it lies over the page alone; over another control it is painted as before,
// over what lies below it, so that transparent parts show that control.
void RefreshOpaque(QWidget* page) {
  if (!page) return;
  const bool under = PageUnderShown() && page == g_underPage;
  std::vector<QRect> below;
  for (QObject* o : page->children()) {
    auto* w = qobject_cast<QWidget*>(o);
    if (!w || w->isHidden() || w->isWindow()) continue;
    const QRect r = w->geometry();
    if (auto* control = qobject_cast<InstrumentWidget*>(w)) {
      bool alone = under;
      for (size_t i = 0; alone && i < below.size(); ++i)
        if (below[i].intersects(r)) alone = false;
      if (control->testAttribute(Qt::WA_OpaquePaintEvent) != alone) {
        control->setAttribute(Qt::WA_OpaquePaintEvent, alone);
        control->update();
      }
    }
    below.push_back(r);
  }
}

}  // namespace

PageUnderHooks& PageUnder() {
  static PageUnderHooks hooks;
  return hooks;
}

void SetPageUnder(QWidget* page) {
  QWidget* old = g_underPage;
  ++g_underGeneration;
  g_underPage = page;
  g_underSet = page != nullptr;
  RefreshOpaque(old);
  if (page != old) RefreshOpaque(page);
}

void UpdatePageUnder(QWidget* page) {
  if (!page) return;
  ++g_underGeneration;
  page->update();
  for (QObject* o : page->children()) {
    auto* w = qobject_cast<InstrumentWidget*>(o);
    if (w && !w->isHidden() && w->testAttribute(Qt::WA_OpaquePaintEvent)) w->update();
  }
}

InstrumentWidget::InstrumentWidget(Gadget* gadget, QWidget* parent) : QWidget(parent), gadget_(GadgetRef(gadget)) {
  setAttribute(Qt::WA_OpaquePaintEvent, false);
  setMouseTracking(false);
}

bool InstrumentWidget::event(QEvent* e) {
  // Qt asks every new widget to polish itself at the next event pass. A
  // control hidden then is polished when first shown, as Qt polishes any
  // widget then: a load's controls of the pages not on show wait for it.
  if (e->type() == QEvent::PolishRequest && isHidden()) return true;
  const bool done = QWidget::event(e);
  switch (e->type()) {
    case QEvent::HideToParent:
      // A control off the page keeps no pictures.
      InstrumentWidget::DropKeptLayers();
      // Hidden since it was made: it covered nothing, and the controls
      // over the page stay as they are. A load hides each new control so.
      if (!shownToParent_) break;
      shownToParent_ = false;
      RefreshOpaque(parentWidget());
      break;
    case QEvent::ShowToParent:
      shownToParent_ = true;
      RefreshOpaque(parentWidget());
      break;
    case QEvent::Move:
    case QEvent::Resize:
      // A hidden control covers nothing: showing it again asks anew.
      if (isHidden()) break;
      // Qt may move an opaque control's pixels along with it; the page
      // under it differs at the new place.
      if (e->type() == QEvent::Move && testAttribute(Qt::WA_OpaquePaintEvent)) update();
      [[fallthrough]];
    case QEvent::ZOrderChange:
    case QEvent::ParentChange: RefreshOpaque(parentWidget()); break;
    default: break;
  }
  return done;
}

void InstrumentWidget::changeEvent(QEvent* e) {
  // Qt tells the accessibility layer of every change of enabled, which
  // makes and keeps the control's accessible interface even when no
  // client listens: a load disables every control of the pages not on show.
  if (e->type() == QEvent::EnabledChange && !QAccessible::isActive()) {
    update();
    return;
  }
  QWidget::changeEvent(e);
}

namespace {
bool SameFont(const GadgetFont& a, const GadgetFont& b) {
  return a.name == b.name && a.size == b.size && a.bold == b.bold && a.italic == b.italic &&
         a.strikeOut == b.strikeOut && a.underline == b.underline;
}
}  // namespace

void InstrumentWidget::Sync(const Gadget& g) {
  const GadgetView& v = g.view;
  const QRect r(v.left, v.top, std::max(1, v.width), std::max(1, v.height));
  if (geometry() != r) setGeometry(r);
  const QString hint = v.showHint ? Q(v.hint) : QString();
  if (toolTip() != hint) setToolTip(hint);
  // Syncs come every tick; the family is mapped again only when it changed.
  if (!takenFont_ || !SameFont(*takenFont_, g.font)) {
    takenFont_ = g.font;
    Set(font_, GadgetQFont(g.font));
  }
  Take(g);
  if (dirty_) {
    dirty_ = false;
    ++repaints_;
    update();
  }
}

void InstrumentWidget::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  underDue_ = false;
  if (testAttribute(Qt::WA_OpaquePaintEvent) && PageUnderShown() && parentWidget() == g_underPage) {
    const PageUnderHooks& under = PageUnder();
    if (PaintsKeptFirst() && KeepsLayers(p) && (!under.ready || under.ready())) {
      underDue_ = true;
    } else {
      p.save();
      p.translate(-pos());
      under.paint(p, event->rect().translated(pos()));
      p.restore();
    }
  }
  p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
  Paint(p);
  if (underDue_) {
    // Painted without its kept back after all: the piece, then the face
    // again over it, rather than leaving what the widget held before.
    underDue_ = false;
    PaintUnder(p);
    Paint(p);
  }
}

uint64_t InstrumentWidget::UnderKey() const {
  // The generation, and the place: the piece differs wherever the control
  // moves.
  const QPoint at = pos();
  return (g_underGeneration << 32) ^ (uint64_t(uint16_t(at.x())) << 16) ^ uint64_t(uint16_t(at.y()));
}

void InstrumentWidget::PaintUnder(QPainter& p) const {
  if (!PageUnderShown()) return;
  p.save();
  p.translate(-pos());
  PageUnder().paint(p, QRect(pos(), size()));
  p.restore();
}

void InstrumentWidget::DropKeptLayers() {
  for (KeptLayer& k : layers_) k = KeptLayer{};
  update();
}

void InstrumentWidget::PaintKept(QPainter& p, int slot, const std::function<void(QPainter&)>& draw) {
  if (!KeepsLayers(p) || slot < 0 || slot >= int(std::size(layers_))) {
    if (underDue_) {
      PaintUnder(p);
      underDue_ = false;
    }
    draw(p);
    return;
  }
  KeptLayer& k = layers_[slot];
  if (k.image.isNull() || k.image.size() != size() || k.look != look_) {
    k.image = QImage(size(), QImage::Format_ARGB32_Premultiplied);
    k.image.fill(Qt::transparent);
    k.look = look_;
    {
      QPainter q(&k.image);
      q.setRenderHints(p.renderHints());
      q.setFont(p.font());
      draw(q);
    }
    k.parts = ShownParts(k.image);
  }
  const QImage* shown = &k.image;
  if (slot == 0 && underDue_) {
    underDue_ = false;
    if (k.over.isNull() || k.over.size() != size() || k.overLook != k.look || k.overKey != UnderKey()) {
      k.over = QImage(size(), QImage::Format_RGB32);
      k.over.fill(Qt::black);  // where the page does not reach (clipped away)
      QPainter q(&k.over);
      PaintUnder(q);
      q.drawImage(0, 0, k.image);
      q.end();
      // Read after: painting the piece may find the page changed and
      // count that.
      k.overKey = UnderKey();
      k.overLook = k.look;
    }
    shown = &k.over;
  }
  const QTransform t = p.worldTransform();
  p.save();
  p.setWorldTransform(QTransform());
  const QPoint at(int(t.dx()), int(t.dy()));
  // Over the widget's own back, only the layer's drawn parts.
  if (shown == &k.image) DrawParts(p, at, k.image, k.parts);
  else DrawInBands(p, at, *shown, shown->rect());
  p.restore();
}

namespace {
bool PlainLeft(QMouseEvent* e) {
  return e->button() == Qt::LeftButton &&
         !(e->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier));
}
}  // namespace

void InstrumentWidget::mousePressEvent(QMouseEvent* event) {
  Gadget* g = ValidateGadget(gadget_);
  if (!g) return;
  const InstrumentMouseHooks& hooks = InstrumentMouse();
  if (hooks.down) hooks.down(*g, this, event);
  if (!PlainLeft(event)) {
    event->accept();
    return;
  }
  if (Gadget::IsInput(g->kind)) {
    if (!hooks.down) g->Set(gsClickPending);
    leftHeld_ = true;
    LeftDown(event);
  } else if (!hooks.down && g->ClickScreen > 0) {
    ShowGadgetPage(g->ClickScreen);
  }
  event->accept();
}

void InstrumentWidget::mouseMoveEvent(QMouseEvent* event) {
  Gadget* g = ValidateGadget(gadget_);
  if (!g) return;
  if (InstrumentMouse().move) InstrumentMouse().move(*g, this, event);
  if (leftHeld_ && (event->buttons() & Qt::LeftButton)) LeftDrag(event);
}

void InstrumentWidget::mouseReleaseEvent(QMouseEvent* event) {
  Gadget* g = ValidateGadget(gadget_);
  if (!g) return;
  if (leftHeld_ && event->button() == Qt::LeftButton) {
    leftHeld_ = false;
    LeftUp(event);
  }
  if (InstrumentMouse().up) InstrumentMouse().up(*g, this, event);
  else CancelDrag();
}

// ---- painting helpers ----

QColor Shade(const QColor& c, int factor) {
  if (factor >= 100) {
    // lighter() leaves black black; blend toward white instead.
    const double t = std::min(1.0, (factor - 100) / 100.0);
    return QColor::fromRgbF(float(c.redF() + (1 - c.redF()) * t * 0.6), float(c.greenF() + (1 - c.greenF()) * t * 0.6),
                            float(c.blueF() + (1 - c.blueF()) * t * 0.6), c.alphaF());
  }
  return c.darker(int(10000.0 / std::max(1, factor)));
}

namespace {

QString Number(double v) { return QString::number(v, 'g', 10); }

void DrawBevel(QPainter& p, const QRectF& r, const QRectF& inner, const QColor& colour, double width, bool raised,
               double radius) {
  QPainterPath outerPath, innerPath;
  outerPath.addRoundedRect(r, radius, radius);
  innerPath.addRoundedRect(inner, std::max(0.0, radius - width), std::max(0.0, radius - width));
  QLinearGradient grad(r.topLeft(), r.bottomRight());
  const QColor light = Shade(colour, 175), dark = Shade(colour, 45);
  grad.setColorAt(0.0, raised ? light : dark);
  grad.setColorAt(0.5, colour);
  grad.setColorAt(1.0, raised ? dark : light);
  p.save();
  p.setPen(Qt::NoPen);
  p.fillPath(outerPath.subtracted(innerPath), grad);
  p.setPen(QPen(Shade(colour, 35), 1));
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
  p.restore();
}

}  // namespace

QRectF BevelInside(const QRectF& r, double width) {
  if (width <= 0 || r.width() <= 2 * width || r.height() <= 2 * width) return r;
  return r.adjusted(width, width, -width, -width);
}

QRectF PaintBevel(QPainter& p, const QRectF& r, const QColor& colour, double width, bool raised, double radius) {
  const QRectF inner = BevelInside(r, width);
  if (inner == r) return r;
  // A path subtraction and a gradient: painted once, then drawn from the
  // kept layer.
  const QString key = QStringLiteral("bevel|") + Number(r.width()) + ',' + Number(r.height()) + '|' +
                      QString::number(colour.rgba(), 16) + '|' + Number(width) + (raised ? "|r|" : "|l|") +
                      Number(radius);
  if (!PaintCachedLayer(p, r.adjusted(-1, -1, 1, 1), key,
                        [&](QPainter& q) { DrawBevel(q, r, inner, colour, width, raised, radius); }))
    DrawBevel(p, r, inner, colour, width, raised, radius);
  return inner;
}

namespace {
double PairOuterWidth(const QRectF& r) { return std::clamp(std::min(r.width(), r.height()) / 28.0, 2.0, 7.0); }
double PairInnerWidth(double outer) { return std::max(1.5, outer * 0.6); }
}  // namespace

QRectF PaintBevelPair(QPainter& p, const QRectF& r, bool show, const QColor& outer, const QColor& inner,
                      double radius) {
  if (!show) return r;
  const double w = PairOuterWidth(r);
  QRectF in = PaintBevel(p, r, outer, w, true, radius);
  in = PaintBevel(p, in, inner, PairInnerWidth(w), false, std::max(0.0, radius - w));
  return in;
}

QRectF BevelPairInside(const QRectF& r, bool show) {
  if (!show) return r;
  const double w = PairOuterWidth(r);
  return BevelInside(BevelInside(r, w), PairInnerWidth(w));
}

namespace {
// Shrinks the font (never below 6 pixels) until the text fits the width and
// the height; returns the text's width at the size it leaves. Widths grow
// with the size, so the search starts from the size the first width
// suggests instead of trying each size on the way down.
double FitFont(QFont& font, const QString& text, double width, double height) {
  const int start = font.pixelSize() > 0 ? font.pixelSize() : 11;
  double w = 0;
  const auto fits = [&](int px) {
    font.setPixelSize(px);
    const QFontMetricsF fm(font);
    w = fm.horizontalAdvance(text);
    return (w <= width && fm.height() <= height + 2) || px <= 6;
  };
  if (fits(start)) return w;
  int px = start - 1;
  if (w > 0 && width > 0) px = std::clamp(int(std::floor(start * width / w)), 6, start - 1);
  if (fits(px)) {
    double fitted = w;
    while (px + 1 < start && fits(px + 1)) {
      ++px;
      fitted = w;
    }
    font.setPixelSize(px);
    return fitted;
  }
  while (!fits(--px)) {
  }
  return w;
}
}  // namespace

QString FitText(const QString& text, QFont& font, double width, double height) {
  // Each width is a shaping of the text: the one the fit ended on serves.
  if (FitFont(font, text, width, height) <= width) return text;
  const QFontMetricsF fm(font);
  // A number first: what follows it (a unit) goes, then its decimals one by
  // one, rounded.
  static const QRegularExpression kNumber(QStringLiteral("^\\s*[-+]?(?:\\d[\\d,]*(?:\\.\\d*)?|\\.\\d+)"));
  const QRegularExpressionMatch m = kNumber.match(text);
  if (!m.hasMatch()) return fm.elidedText(text, Qt::ElideRight, width);
  QString number = m.captured(0).trimmed();
  if (fm.horizontalAdvance(number) <= width) return number;
  QString plain = number;
  plain.remove(QLatin1Char(','));
  const double value = plain.toDouble();
  const qsizetype point = plain.indexOf(QLatin1Char('.'));
  for (int decimals = point < 0 ? 0 : int(plain.size() - point - 1) - 1; decimals >= 0; --decimals) {
    QString shorter = QString::number(value, 'f', decimals);
    if (fm.horizontalAdvance(shorter) <= width) return shorter;
  }
  // Not even the whole number: the mark of a number that does not fit.
  return fm.horizontalAdvance(QStringLiteral("#")) <= width ? QStringLiteral("#") : QString();
}

namespace {
std::vector<PaintedText>* g_painted = nullptr;
void Painted(const QString& whole, const QString& shown, const QFont& font) {
  if (g_painted) g_painted->push_back(PaintedText{whole, shown, font.pixelSize()});
}
}  // namespace

void RecordPaintedTexts(std::vector<PaintedText>* into) { g_painted = into; }

void PaintFittedText(QPainter& p, const QRectF& r, int flags, const QString& text, QFont font, const QColor& colour) {
  if (text.isEmpty() || r.width() < 2 || r.height() < 2) return;
  const QString shown = FitText(text, font, r.width(), r.height());
  Painted(text, shown, font);
  if (shown.isEmpty()) return;
  p.save();
  p.setFont(font);
  p.setPen(colour);
  p.drawText(r, flags | Qt::TextSingleLine, shown);
  p.restore();
}

void PaintReadoutGlass(QPainter& p, const QRectF& r) {
  p.save();
  const double radius = std::min(4.0, std::min(r.width(), r.height()) / 6);
  QLinearGradient glass(r.topLeft(), r.bottomLeft());
  glass.setColorAt(0, QColor(28, 32, 36));
  glass.setColorAt(1, QColor(8, 10, 12));
  p.setPen(QPen(QColor(90, 90, 90), 1));
  p.setBrush(glass);
  p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
  p.restore();
}

void PaintReadoutText(QPainter& p, const QRectF& r, const QString& text, const QColor& colour, QFont font) {
  font.setBold(true);
  const double h = r.height() * 0.72;
  font.setPixelSize(std::max(6, int(h)));
  PaintFittedText(p, r.adjusted(3, 1, -3, -1), Qt::AlignRight | Qt::AlignVCenter, text, font, colour);
}

void PaintReadout(QPainter& p, const QRectF& r, const QString& text, const QColor& colour, const QFont& font) {
  PaintReadoutGlass(p, r);
  PaintReadoutText(p, r, text, colour, font);
}

void PaintLamp(QPainter& p, const QRectF& r, const QColor& colour, bool rectangle) {
  p.save();
  const QRectF lamp = r.adjusted(0.75, 0.75, -0.75, -0.75);
  if (rectangle) {
    QLinearGradient g(lamp.topLeft(), lamp.bottomLeft());
    g.setColorAt(0, Shade(colour, 180));
    g.setColorAt(0.45, colour);
    g.setColorAt(1, Shade(colour, 60));
    p.setPen(QPen(Shade(colour, 35), 1.2));
    p.setBrush(g);
    const double rad = std::min(lamp.width(), lamp.height()) * 0.18;
    p.drawRoundedRect(lamp, rad, rad);
  } else {
    const QPointF c = lamp.center();
    const double rad = std::min(lamp.width(), lamp.height()) / 2;
    QRadialGradient g(c, rad, c - QPointF(rad * 0.35, rad * 0.35));
    g.setColorAt(0, Shade(colour, 190));
    g.setColorAt(0.55, colour);
    g.setColorAt(1, Shade(colour, 55));
    p.setPen(QPen(Shade(colour, 35), 1.2));
    p.setBrush(g);
    p.drawEllipse(c, rad, rad);
  }
  p.restore();
}

QColor TextOn(const QColor& background) {
  const double l = 0.299 * background.redF() + 0.587 * background.greenF() + 0.114 * background.blueF();
  return l > 0.55 ? QColor(Qt::black) : QColor(Qt::white);
}

namespace {

// A haloed text as the paths it is filled from: the text's outline, and the
// halo's (the text stroked with a round pen), made once for every band it is
// drawn in.
struct Halo {
  QPainterPath text, halo;
  QColor haloColour, colour;
};

Halo MakeHalo(const QRectF& r, int flags, const QString& whole, QFont font, const QColor& colour) {
  const QString text = FitText(whole, font, r.width() - 2, r.height());
  const int px = font.pixelSize();
  const QFontMetricsF fm(font);
  const double w = fm.horizontalAdvance(text);
  double x = r.left() + 1;
  if (flags & Qt::AlignHCenter) x = r.center().x() - w / 2;
  if (flags & Qt::AlignRight) x = r.right() - 1 - w;
  double y = r.top() + fm.ascent();
  if (flags & Qt::AlignVCenter) y = r.center().y() + (fm.ascent() - fm.descent()) / 2;
  if (flags & Qt::AlignBottom) y = r.bottom() - fm.descent();
  Halo h;
  h.text.addText(QPointF(x, y), font, text);
  h.haloColour = TextOn(colour) == QColor(Qt::black) ? QColor(0, 0, 0, 170) : QColor(255, 255, 255, 200);
  h.colour = colour;
  QPainterPathStroker stroker(QPen(h.haloColour, std::max(2.0, px / 5.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  h.halo = stroker.createStroke(h.text);
  return h;
}

void DrawHalo(QPainter& p, const Halo& h) {
  p.fillPath(h.halo, h.haloColour);
  p.fillPath(h.text, h.colour);
}

}  // namespace

void PaintHaloText(QPainter& p, const QRectF& r, int flags, const QString& text, QFont font, const QColor& colour) {
  if (text.isEmpty() || r.width() < 2 || r.height() < 2) return;
  // Text turned into a path and stroked: painted once for each text, font,
  // colour and box, then drawn from the kept layer. The margin holds the
  // halo and a text a little wider than its box.
  const QString key = QStringLiteral("halo|") + Number(r.width()) + ',' + Number(r.height()) + '|' +
                      QString::number(flags) + '|' + QString::number(colour.rgba(), 16) + '|' + font.key() + '|' + text;
  const double margin = 4 + r.height() / 2;
  if (g_painted) {
    QFont fitted = font;
    const QString shown = FitText(text, fitted, r.width() - 2, r.height());
    Painted(text, shown, fitted);
  }
  std::optional<Halo> made;
  const auto draw = [&](QPainter& q) {
    if (!made) made = MakeHalo(r, flags, text, font, colour);
    DrawHalo(q, *made);
  };
  if (!PaintCachedLayer(p, r.adjusted(-margin, -4, margin, 4), key, draw)) draw(p);
}

QFont BoldFont(QFont font) {
  font.setBold(true);
  return font;
}

QFont DigitsFont(const QFont& like) {
  QFont digits(QStringLiteral("DejaVu Sans Mono"));
  digits.setPixelSize(like.pixelSize());
  return digits;
}

double Radians(double degrees) { return degrees * std::numbers::pi / 180.0; }

QPointF OnCircle(const QPointF& centre, double radius, double degrees) {
  return QPointF(centre.x() + radius * std::cos(Radians(degrees)), centre.y() - radius * std::sin(Radians(degrees)));
}

double NiceStep(double span, int maxMarks) {
  span = std::fabs(span);
  if (!(span > 0) || !std::isfinite(span) || maxMarks < 1) return 1.0;
  const double raw = span / maxMarks;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  for (double m : {1.0, 2.0, 2.5, 5.0, 10.0})
    if (m * power >= raw * 0.9999) return m * power;
  return 10 * power;
}
