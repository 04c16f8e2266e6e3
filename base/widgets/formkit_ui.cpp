#include "base/widgets/formkit_ui.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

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
