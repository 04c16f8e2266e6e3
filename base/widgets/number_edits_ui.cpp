/*
 * Turns the text of line edits and spin boxes into numbers that dialogs can use, reporting faults
 * by message box and by colour. ValidateNumberEdit does the shared work: it reads through
 * ControlValue, remembers the normal background, then paints red or restores. ValidateIntEdit runs
 * it without limits and applies its own integer range afterwards. ValidateSpinEdit goes its own
 * way, parsing the raw text and touching no colour. For line edits a corrected value is only
 * returned; the text stays as typed, apart from an empty one becoming 0.
 */
#include "base/widgets/number_edits_ui.h"
#include "base/dialogs/msgbox.h"
#include "base/text/numbers.h"
#include <QColor>
#include <QLineEdit>
#include <QPalette>
#include <QSpinBox>
#include <QVariant>
#include <cmath>
#include <limits>
#include <string>

namespace {

const QColor kRed(255, 0, 0);
const char* const kTag = "Tag";

std::string NameOf(const QObject* o) { return o->objectName().toStdString(); }
std::string TextOf(const QLineEdit* e) { return e->text().toStdString(); }

QColor ColourOf(const QWidget* w) { return w->palette().color(QPalette::Base); }

void SetColour(QWidget* w, const QColor& c) {
  QPalette p = w->palette();
  p.setColor(QPalette::Base, c);
  w->setPalette(p);
}

std::string InvalidInput(const std::string& name, const std::string& text) {
  return "Invalid numeric input\n" + name + " = (\"" + text + "\")";
}

}  // namespace

double ControlValue(QLineEdit* edit) {
  if (edit->text().isEmpty()) {
    edit->setText("0");
    return 0;
  }
  return ParseNumber(TextOf(edit));
}

double ValidateNumberEdit(QLineEdit* edit, double minimum, double maximum, bool show) {
  if (edit->text().isEmpty()) edit->setText("0");
  const QColor colour = ColourOf(edit);
  // A red edit is still marked from an earlier fault, so its colour is not saved; otherwise red
  // would overwrite the normal colour and never go away.
  if (colour != kRed) edit->setProperty(kTag, colour);

  const double v = ControlValue(edit);
  if (std::isnan(v)) {
    if (show) ShowMessageBox(InvalidInput(NameOf(edit), TextOf(edit)), kMbStyleOk);
    SetColour(edit, kRed);
    return v;
  }
  if (v < minimum || v > maximum) {
    const bool below = v < minimum;
    const double limit = below ? minimum : maximum;
    if (show)
      ShowMessageBox(NameOf(edit) + " Numeric " + TextOf(edit) + (below ? " < " : " > ") + FormatFixed(limit, 6),
                     kMbStyleOk);
    SetColour(edit, kRed);
    return limit;
  }
  // An edit that was red before its first check has no saved colour to restore.
  const QVariant saved = edit->property(kTag);
  if (saved.isValid()) {
    const QColor normal = saved.value<QColor>();
    if (colour != normal) SetColour(edit, normal);
  }
  return v;
}

int ValidateIntEdit(QLineEdit* edit, int lowest, int highest) {
  const double inf = std::numeric_limits<double>::infinity();
  // Infinite limits leave only the not-a-number case to this call, so an integer outside the range
  // gives a message below but no red background.
  const double v = ValidateNumberEdit(edit, -inf, inf, true);
  // The difference is taken in long long because highest - lowest can exceed int; 1..10 gives 1 +
  // 9 / 2 = 5.
  if (std::isnan(v)) return static_cast<int>(lowest + (static_cast<long long>(highest) - lowest) / 2);

  // Compared as doubles, so a huge text cannot overflow the conversion.
  const double n = std::trunc(v);
  // Truncation goes towards zero: 3.7 gives 3 and -3.7 gives -3, each with this message, and the
  // range checks then see the truncated value.
  if (n != v) ShowMessageBox(InvalidInput(NameOf(edit), TextOf(edit)) + "\nInteger expected", kMbStyleOk);
  if (n < lowest) {
    ShowMessageBox(NameOf(edit) + " Numeric " + TextOf(edit) + " < " + std::to_string(lowest), kMbStyleOk);
    return lowest;
  }
  if (n > highest) {
    ShowMessageBox(NameOf(edit) + " Numeric " + TextOf(edit) + " > " + std::to_string(highest), kMbStyleOk);
    return highest;
  }
  return static_cast<int>(n);
}

void ValidateSpinEdit(QSpinBox* spin, int fallback) {
  // The editor's raw text: it may hold what the spin box's own validator would
  // refuse (set by program, or not yet interpreted).
  QString raw = spin->text();
  // Only the text between prefix and suffix is parsed and quoted in the message.
  if (!spin->prefix().isEmpty() && raw.startsWith(spin->prefix())) raw.remove(0, spin->prefix().size());
  if (!spin->suffix().isEmpty() && raw.endsWith(spin->suffix())) raw.chop(spin->suffix().size());
  const std::string text = raw.toStdString();

  double v = ParseNumber(text);
  if (std::isnan(v)) {
    ShowMessageBox(InvalidInput(NameOf(spin), text) + "\nInteger expected " + std::to_string(spin->minimum()) + ".." +
                       std::to_string(spin->maximum()),
                   kMbStyleOk);
    v = fallback;
  }
  spin->setValue(TruncValue(v));
  // setValue leaves the text alone when the value does not change; make the
  // editor show the value again.
  spin->interpretText();
}
