/*
 * Fills a combo box from the baud rate table, stopping at its closing zero.
 */
#include "nodes/serialcom_ui.h"

#include <QComboBox>

#include "nodes/serialcom.h"

void FillBaudCombo(QComboBox* combo) {
  if (!combo) return;
  combo->clear();
  for (int i = 0; BaudRates[i] != 0; ++i) combo->addItem(QString::number(BaudRates[i]));
  combo->setCurrentIndex(DEFAULT_BAUD_INDEX);
}
