/*
 * Runs the input controls whose editing is done by Qt widgets inside them. State flows in through
 * Take, which compares the gadget's view with what is shown and updates the inner widgets where
 * the two differ. User input flows back by Qt signals: the gadget is asked for again with
 * ValidateGadget, its view or text is changed, and Sync follows. Mouse events on the inner widgets
 * pass through a shared filter first, which decides whether the instrument, the inner widget or
 * both get them.
 */
#include "pages/controls/inputentry_ui.h"

#include <QComboBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/files/fileutil.h"
#include "base/text/floatformat.h"
#include "base/dialogs/msgbox.h"
#include "base/widgets/picklists_ui.h"
#include "base/widgets/formkit_ui.h"
#include "pages/controls/gadgetcontrol_ui.h"
#include "pages/instruments/gadgetlist.h"
#include "pages/instruments/gadgetmouse.h"
#include "pages/controls/inputs_ui.h"
#include "pages/controls/instrument_ui.h"

namespace {

// ---- controls with inner widgets ----

// A control whose inner widgets (a text box, arrow buttons, a combo box)
// would take every click: the instrument's own mouse handling gets the
// other buttons and the modified clicks (menu, move, resize, lines), and
// the inner widget's own context menu never shows. With shareLeft the
// instrument also sees plain left presses and releases, which the inner
// widget still gets (text entry).
class RoutedInput : public InstrumentWidget {
 public:
  RoutedInput(Gadget& g, QWidget* parent, bool shareLeft) : InstrumentWidget(&g, parent), shareLeft_(shareLeft) {}

 protected:
  void Route(QWidget* child) { child->installEventFilter(this); }
  // Returning true swallows the event, false lets the inner widget have it too. A shared plain
  // left press returns false, so it reaches the instrument and still places the text cursor; a
  // right or Ctrl click goes to the instrument alone.
  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type t = event->type();
    if (t == QEvent::ContextMenu) return true;
    if (t != QEvent::MouseButtonPress && t != QEvent::MouseButtonRelease && t != QEvent::MouseMove &&
        t != QEvent::MouseButtonDblClick)
      return InstrumentWidget::eventFilter(watched, event);
    auto* me = static_cast<QMouseEvent*>(event);
    auto* child = qobject_cast<QWidget*>(watched);
    const bool plainLeft =
        (me->button() == Qt::LeftButton || (t == QEvent::MouseMove && (me->buttons() & Qt::LeftButton))) &&
        !(me->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier));
    if (!child || (t == QEvent::MouseMove && me->buttons() == Qt::NoButton))
      return InstrumentWidget::eventFilter(watched, event);
    // Even with shareLeft the moves between press and release stay with the text box, so dragging
    // in it selects text and does not reach the instrument's move handling.
    if (plainLeft && (!shareLeft_ || t == QEvent::MouseMove)) return InstrumentWidget::eventFilter(watched, event);
    // The handlers work in the control's coordinates: a click at (5, 3) in a text box placed at
    // (2, 2) arrives as (7, 5).
    const QPointF at = child->mapTo(this, me->position().toPoint());
    QMouseEvent mapped(t == QEvent::MouseButtonDblClick ? QEvent::MouseButtonPress : t, at, me->globalPosition(),
                       me->button(), me->buttons(), me->modifiers());
    if (t == QEvent::MouseButtonPress || t == QEvent::MouseButtonDblClick) mousePressEvent(&mapped);
    else if (t == QEvent::MouseButtonRelease) mouseReleaseEvent(&mapped);
    else mouseMoveEvent(&mapped);
    return !plainLeft;
  }

 private:
  bool shareLeft_;
};

// ---- number editor and spinner ----

class NumberEditor : public RoutedInput {
 public:
  NumberEditor(Gadget& g, QWidget* parent) : RoutedInput(g, parent, true), spin_(g.kind == gkNumberSpin) {
    edit_ = new QLineEdit(this);
    Route(edit_);
    edit_->setFrame(false);
    edit_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // textEdited comes only from typing, not from setText, so texts put in by Take and Step do not
    // run back through Edited.
    QObject::connect(edit_, &QLineEdit::textEdited, this, [this](const QString& text) { Edited(text); });
    QObject::connect(edit_, &QLineEdit::editingFinished, this, [this] { Finished(); });
    if (spin_) {
      up_ = new QToolButton(this);
      down_ = new QToolButton(this);
      up_->setArrowType(Qt::UpArrow);
      down_->setArrowType(Qt::DownArrow);
      up_->setAutoRepeat(true);
      down_->setAutoRepeat(true);
      QObject::connect(up_, &QToolButton::clicked, this, [this] { Step(1); });
      QObject::connect(down_, &QToolButton::clicked, this, [this] { Step(-1); });
      Route(up_);
      Route(down_);
    }
  }
  QLineEdit* Editor() const { return edit_; }

 protected:
  void Take(const Gadget& g) override {
    const GadgetView& v = g.view;
    const bool editing = spin_ ? false : v.editing;
    // The shown text: the format's text of the value unless the user types.
    QString text = Q(v.text);
    // A typed value stays as typed until it has been written.
    if (!editing && g.HoldOff == 0 && !v.formatStr.empty() && !v.text.empty()) {
      // The text is read as a number and formatted again. If it is no number, valueAsSingle is
      // formatted instead: text "abc" with a value of 2.5 shows 2.5.
      const double shown = ParseNumberText(Q(v.text));
      text = Q(FormatPattern(v.formatStr, std::isfinite(shown) ? shown : double(v.valueAsSingle)));
    }
    // A new text is held back only while the box has the focus and holds typing; otherwise it
    // would wipe out a half-entered number.
    if (!edit_->hasFocus() || !typed_) {
      if (edit_->text() != text) edit_->setText(text);
    }
    Set(editing_, editing);
    Set(colour_, v.colour);
    Set(colourEditing_, v.colourEditing);
    Set(fontColour_, v.fontColour);
    const QColor back = WinColour(editing_ ? colourEditing_ : colour_);
    QPalette pal = edit_->palette();
    if (pal.color(QPalette::Base) != back || pal.color(QPalette::Text) != WinColour(fontColour_)) {
      pal.setColor(QPalette::Base, back);
      pal.setColor(QPalette::Text, WinColour(fontColour_));
      edit_->setPalette(pal);
    }
    if (edit_->font() != font_) edit_->setFont(font_);
    LayoutChildren();
  }

  void LayoutChildren() {
    const int w = width(), h = height();
    // The arrows are half the control's height wide, within 10 to 16 pixels: 12 at a height of 24,
    // 16 from 32 up.
    const int bw = spin_ ? std::min(16, std::max(10, h / 2)) : 0;
    edit_->setGeometry(2, 2, std::max(4, w - 4 - bw), std::max(4, h - 4));
    if (spin_) {
      up_->setGeometry(w - 2 - bw, 2, bw, (h - 4) / 2);
      down_->setGeometry(w - 2 - bw, 2 + (h - 4) / 2, bw, h - 4 - (h - 4) / 2);
    }
  }
  void resizeEvent(QResizeEvent*) override { LayoutChildren(); }

  void Paint(QPainter& p) override {
    // A sunken frame around the editor.
    const QRectF r(0, 0, width(), height());
    p.fillRect(r, WinColour(editing_ ? colourEditing_ : colour_));
    p.setPen(QPen(QColor(120, 120, 120), 1));
    p.drawLine(QPointF(0.5, r.bottom() - 0.5), QPointF(0.5, 0.5));
    p.drawLine(QPointF(0.5, 0.5), QPointF(r.right() - 0.5, 0.5));
    p.setPen(QPen(QColor(235, 235, 235), 1));
    p.drawLine(QPointF(r.right() - 0.5, 0.5), QPointF(r.right() - 0.5, r.bottom() - 0.5));
    p.drawLine(QPointF(r.right() - 0.5, r.bottom() - 0.5), QPointF(0.5, r.bottom() - 0.5));
  }

  void Edited(const QString& text) {
    Gadget* g = ValidateGadget(ref());
    if (!g) return;
    // typed_ is set for both kinds and guards the text in Take. view.editing is set for the number
    // editor alone, and tells Finished that a final text must still be handed over.
    typed_ = true;
    if (!spin_) g->view.editing = true;
    g->ControlTextChanged(text.toStdString());
    Sync(*g);
  }
  void Finished() {
    Gadget* g = ValidateGadget(ref());
    typed_ = false;
    if (!g) return;
    if (g->view.editing) {
      // Reset before the text is handed over, so the gadget is out of its editing state when it
      // gets the final text.
      g->view.editing = false;
      g->ControlTextChanged(edit_->text().toStdString());
    }
    Sync(*g);
  }
  void Step(int delta) {
    Gadget* g = ValidateGadget(ref());
    if (!g) return;
    double v = ParseNumberText(edit_->text());
    // An unreadable text counts as the lowest value before the step is added: in a range of 5 to
    // 10, up gives 6 and down gives 5.
    if (!std::isfinite(v)) v = g->view.minValue;
    // std::clamp needs an upper bound that is not below the lower one, hence the std::max; a
    // reversed range leaves just minValue.
    v = std::clamp(v + delta, g->view.minValue, std::max(g->view.minValue, g->view.maxValue));
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.10g", v);
    edit_->setText(QString::fromLatin1(buf));
    g->Set(gsClickPending);
    g->ControlTextChanged(buf);
    Sync(*g);
  }
  static double ParseNumberText(const QString& text) {
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    return ok ? v : NAN;
  }

 private:
  bool spin_;
  QLineEdit* edit_;
  QToolButton* up_ = nullptr;
  QToolButton* down_ = nullptr;
  bool typed_ = false, editing_ = false;
  uint32_t colour_ = 0, colourEditing_ = 0, fontColour_ = 0;
};

// ---- drop menu ----

// The combo box keeps plain left clicks.
class DropMenu : public RoutedInput {
 public:
  DropMenu(Gadget& g, QWidget* parent) : RoutedInput(g, parent, false) {
    combo_ = new QComboBox(this);
    QObject::connect(combo_, QOverload<int>::of(&QComboBox::activated), this, [this](int index) {
      if (Gadget* gg = ValidateGadget(ref())) {
        // A refusal's box shows once the pick has been dealt with: nothing
        // here waits for its answer, while the instrument might go.
        const QueueMessageBoxes afterThePick;
        gg->view.selected = index;
        ControlChange(*gg, index);
        Sync(*gg);
      }
    });
    Route(combo_);
  }
  QComboBox* Combo() const { return combo_; }

 protected:
  void Take(const Gadget& g) override {
    const GadgetView& v = g.view;
    if (combo_->isEditable() != v.editable) {
      combo_->setEditable(v.editable);
      // setEditable(true) creates a new line edit that has no filter yet; without this its clicks
      // and context menu would bypass the instrument.
      if (combo_->lineEdit()) Route(combo_->lineEdit());
    }
    if (g.units_image_URL != file_ || v.editable != loadedEditable_) {
      file_ = g.units_image_URL;
      loadedEditable_ = v.editable;
      LoadHistory(g);
    }
    // historySaves works as a counter: a changed number asks for one save. The reload above comes
    // first, so file_ already names the current file.
    if (v.historySaves != saves_) {
      saves_ = v.historySaves;
      SaveHistory();
    }
    if (v.focusToMain != focus_) {
      focus_ = v.focusToMain;
      combo_->clearFocus();
    }
    if (v.selected >= 0 && v.selected < combo_->count() && combo_->currentIndex() != v.selected) {
      const QSignalBlocker block(combo_);
      combo_->setCurrentIndex(v.selected);
    }
    // The list's length flows back to the gadget here, after the load and save that may change it.
    // Take gets the gadget const, hence the cast.
    const_cast<Gadget&>(g).view.itemCount = combo_->count();
    Set(caption_, v.caption);
    Set(panel_, g.colour);
    Set(captionColour_, g.colour_Inner);
    Set(centred_, g.centred);
    Set(bevel_, g.bevel);
    Set(fontColour_, g.font.colour);
    const QColor back = WinColour(v.colour ? v.colour : 0xFFFFFF);
    QPalette pal = combo_->palette();
    if (pal.color(QPalette::Base) != back || pal.color(QPalette::Button) != back) {
      pal.setColor(QPalette::Base, back);
      pal.setColor(QPalette::Button, back);
      combo_->setPalette(pal);
    }
    if (combo_->font() != font_) combo_->setFont(font_);
    LayoutChildren();
  }

  void LoadHistory(const Gadget& g) {
    const QSignalBlocker block(combo_);
    combo_->clear();
    // Emptied before the early returns, so no entries of the previous file can be saved into the
    // new one.
    for (std::string& h : history_) h.clear();
    if (g.units_image_URL.empty() || !FileExistsApp(g.units_image_URL)) return;
    LoadListFile(combo_, g.units_image_URL);
    if (!g.view.editable) return;
    FILE* f = OpenFileCreatingDirs(g.units_image_URL, "rb");
    if (!f) return;
    for (std::string& h : history_) h = ReadLine(f);
    std::fclose(f);
  }

  // The typed or picked text goes to the front of the history, which the
  // editable style keeps in its item file.
  void SaveHistory() {
    if (!combo_->isEditable() || file_.empty()) return;
    std::string text = combo_->currentText().toStdString();
    if (text.empty()) text = "<BLANK>";
    int i = 0;
    while (i < 50 && !history_[size_t(i)].empty() && history_[size_t(i)] != text) ++i;
    // The entries before the found place move down by one and cover it. From A, B, C, picking C (i
    // = 2) gives C, A, B; a new D (i = 3) gives D, A, B, C. With 50 other texts i is 50, cut to
    // 49, and the last one drops out.
    for (int k = std::min(i, 49); k > 0; --k) history_[size_t(k)] = history_[size_t(k - 1)];
    history_[0] = text;
    FILE* f = OpenFileCreatingDirs(file_, "wb");
    if (!f) return;
    const QSignalBlocker block(combo_);
    combo_->clear();
    for (const std::string& h : history_) {
      combo_->addItem(Q(h));
      if (h.empty()) break;
      WriteString(h + "\r\n", f);
    }
    std::fclose(f);
    combo_->setCurrentIndex(0);
  }

  void LayoutChildren() {
    // The combo box gets its preferred height, at least 20 but no more than the control has. A
    // control 60 high with a preferred 24 leaves 36 for the caption.
    const int h = std::min(height(), std::max(20, combo_->sizeHint().height()));
    combo_->setGeometry(0, 0, width(), h);
    captionTop_ = h;
  }
  void resizeEvent(QResizeEvent*) override { LayoutChildren(); }

  void Paint(QPainter& p) override {
    const QRectF r(0, 0, width(), height());
    p.fillRect(r, WinColour(panel_));
    QRectF cap(4, captionTop_, width() - 8, height() - captionTop_);
    if (cap.height() < 4 || caption_.empty()) return;
    p.fillRect(cap, WinColour(captionColour_));
    if (bevel_) {
      p.setPen(QPen(QColor(128, 128, 128), 1));
      p.drawRect(cap.adjusted(0.5, 0.5, -0.5, -0.5));
    }
    PaintFittedText(p, cap.adjusted(2, 0, -2, 0),
                    static_cast<int>((centred_ ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignVCenter), Q(caption_),
                    font_, WinColour(fontColour_));
  }

 private:
  QComboBox* combo_;
  std::string file_;
  bool loadedEditable_ = false;
  std::string history_[50];
  uint32_t saves_ = 0, focus_ = 0;
  std::string caption_;
  uint32_t panel_ = 0, captionColour_ = 0, fontColour_ = 0;
  bool centred_ = false, bevel_ = false;
  int captionTop_ = 22;
};

}  // namespace

// Reads the widget itself, so typed text counts too. Other kinds give an empty string, and so does
// a gadget without such a control, as dynamic_cast of null is null.
std::string ComboText(const Gadget& g) {
  if (g.kind != gkDropMenu) return "";
  auto* menu = dynamic_cast<DropMenu*>(GadgetControl(&g));
  return menu ? menu->Combo()->currentText().toStdString() : std::string();
}

InstrumentWidget* MakeNumberControl(Gadget& g, QWidget* parent) { return new NumberEditor(g, parent); }
InstrumentWidget* MakeDropMenuControl(Gadget& g, QWidget* parent) { return new DropMenu(g, parent); }
