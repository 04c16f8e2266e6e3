// The windows the editor tests open: the properties editor on show, the
// events they leave behind, and closing every editor and palette.
#pragma once
#include <QApplication>
#include <QPointer>
#include <QToolTip>
#include <vector>

#include "pages/editors/palette_ui.h"
#include "pages/editors/properties_ui.h"

inline TPropertiesForm* ShownPropertiesForm() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* f = qobject_cast<TPropertiesForm*>(w))
      if (f->isVisible()) return f;
  return nullptr;
}

inline void SettleEvents() {
  QApplication::processEvents();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Guarded: closing one window may take others (a tool tip) with it.
inline void CloseEditorWindows() {
  std::vector<QPointer<QWidget>> windows;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (qobject_cast<TPropertiesForm*>(w) || qobject_cast<TInstruments*>(w)) windows.emplace_back(w);
  for (const QPointer<QWidget>& w : windows) delete w.data();
  QToolTip::hideText();
}
