/*
 * Refills a combo box from a copy of the service-centre table, so ListLock is released before any
 * widget is touched.
 */
#include "base/messaging/smsc_ui.h"

#include "base/system/locks.h"
#include "base/messaging/sms.h"
#include "base/widgets/formkit_ui.h"

#include <QComboBox>
#include <QSignalBlocker>

void FillSmscCombo(QComboBox* combo, const std::string& name) {
  if (!combo) return;
  SmscTableRec table;
  {
    ListLockGuard lock;
    table = SmscTable;
  }
  // Covers the whole refill: clear and setCurrentIndex would otherwise signal selections the user
  // did not make.
  const QSignalBlocker block(combo);
  combo->clear();
  int selected = 0;
  for (int i = 0; i < kSmscEntries; ++i) {
    combo->addItem(Q(table.entries[i].name));
    if (!name.empty() && table.entries[i].name == name) selected = i;
  }
  combo->setCurrentIndex(selected);
  // An editable list shows the chosen name in its edit as well.
  if (combo->isEditable()) combo->setEditText(combo->itemText(selected));
}
