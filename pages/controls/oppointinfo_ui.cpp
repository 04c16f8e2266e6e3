/*
 * Keeps one small dialog with the values an operating point graph has under the pointer.
 * ShowOpPointInfo toggles or refreshes it, brings the position into the control's coordinates and
 * gets the values there from OpPointValueUnder. The dialog deletes itself on close, which turns
 * the QPointer null, so testing that pointer tells whether one is open.
 */
#include "pages/controls/oppointinfo_ui.h"
#include "base/widgets/formkit_ui.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include "pages/controls/gadgetcontrol_ui.h"
#include "pages/instruments/gadget.h"
#include "pages/controls/instrument_ui.h"
#include "pages/instruments/oppoint.h"
#include "pages/controls/panels_ui.h"

namespace {
QPointer<TOpPointInfo> g_window;

QString Shown(const std::string& text) {
  QString s = Q(text);
  s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return s.trimmed();
}
}  // namespace

TOpPointInfo::TOpPointInfo(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("OpPointInfo"));
  setWindowTitle(QStringLiteral("Point Info"));
  setAttribute(Qt::WA_DeleteOnClose);
  auto* layout = new QVBoxLayout(this);
  Label = new QLabel(this);
  Label->setObjectName(QStringLiteral("Label"));
  Label->setMinimumWidth(160);
  Label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(Label);
}

TOpPointInfo::~TOpPointInfo() = default;

TOpPointInfo* OpPointInfoWindow() { return g_window.data(); }

void CloseOpPointInfo() {
  if (g_window) delete g_window.data();
}

void ShowOpPointInfo(Gadget& g, int mode, int x, int y) {
  QWidget* control = GadgetControl(&g);
  if (!control) return;
  QPointF at(x, y);
  if (mode == 1) {
    if (g_window) {
      CloseOpPointInfo();
      return;
    }
    // The control's top-level window is the parent, so the dialog goes with that window at the
    // latest.
    g_window = new TOpPointInfo(control->window());
    g_window->move(control->mapToGlobal(QPoint(20, 20)));
    g_window->show();
  } else {
    if (!g_window) return;
    at = control->mapFromGlobal(QPointF(x, y));
  }
  double vx = 0, vy = 0;
  // If no value can be had at the position, the label keeps the text it had.
  if (OpPointValueUnder(control, at, g, vx, vy)) g_window->Label->setText(Shown(OpPointInfoText(vx, vy)));
}
