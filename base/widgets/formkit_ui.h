// The makers every form builds its controls with, and the string helpers.
// One argument order throughout: the parent, the object name (tests and the
// remote screen find controls by it), the text, then what the kind of
// control takes; the forms placed by hand add x, y, width (and a height
// where the usual one does not fit) last.
#pragma once
#include <QString>

#include <string>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QSize;
class QSpinBox;
class QWidget;

// UTF-8 bytes as a QString, and back.
QString Q(const std::string& utf8);
std::string S(const QString& text);

QLabel* MakeLabel(QWidget* parent, const char* text);
QLabel* MakeLabel(QWidget* parent, const char* text, int x, int y, int width, int height = 20);
// A label the form changes later, found by its name.
QLabel* MakeNamedLabel(QWidget* parent, const char* name, const char* text);
QLabel* MakeNamedLabel(QWidget* parent, const char* name, const char* text, int x, int y, int width, int height = 20);

// Not the dialog's default button: Enter in a field presses nothing.
QPushButton* MakeButton(QWidget* parent, const char* name, const char* text);
QPushButton* MakeButton(QWidget* parent, const char* name, const char* text, int x, int y, int width, int height = 24);
// Qt's own rule: in a dialog the focused button, else the first, is the one
// Enter presses.
QPushButton* MakeDialogButton(QWidget* parent, const char* name, const char* text);

QLineEdit* MakeEdit(QWidget* parent, const char* name);
QLineEdit* MakeEdit(QWidget* parent, const char* name, int x, int y, int width, int height = 22);

QCheckBox* MakeCheck(QWidget* parent, const char* name, const char* text);
QCheckBox* MakeCheck(QWidget* parent, const char* name, const char* text, int x, int y, int width, int height = 20);

QSpinBox* MakeSpin(QWidget* parent, const char* name, int lowest, int highest);
struct SpinRange {
  int lowest, highest;
};
QSpinBox* MakeSpin(QWidget* parent, const char* name, SpinRange range, int x, int y, int width, int height = 22);

QComboBox* MakeCombo(QWidget* parent, const char* name);
QComboBox* MakeCombo(QWidget* parent, const char* name, int x, int y, int width, int height = 22);

QGroupBox* MakeGroup(QWidget* parent, const char* name, const char* title);

QRadioButton* MakeRadio(QWidget* parent, const char* name, const char* text);
QRadioButton* MakeRadio(QWidget* parent, const char* name, const char* text, int x, int y, int width, int height = 20);

// A kind the makers above do not cover (text areas, date and time edits,
// sliders), made and named the same way; what the kind takes is set after.
template <typename W>
W* MakeNamed(QWidget* parent, const char* name) {
  auto* w = new W(parent);
  w->setObjectName(QString::fromUtf8(name));
  return w;
}

// A form larger than the room it has scrolls instead of squashing its
// controls: they move, at their own size, into a scroll area that fills
// the form, and a row of buttons along the form's bottom stays below the
// area, always in view. Once per form (a second call gives the same area).
QScrollArea* ScrollFormContents(QWidget* form);
// The size a form made by ScrollFormContents wants to show all of itself,
// bounded by the room: scroll bars are added on an axis that must scroll.
QSize ScrolledFormSize(QWidget* form, QScrollArea* area, const QSize& room);
