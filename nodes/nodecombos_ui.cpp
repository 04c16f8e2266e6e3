/*
 * Fills and renews the node and port type lists of the dialogs. Item position carries the meaning:
 * a node's item is its index, plus one when a first item leads the list, and a port type's item is
 * the type number.
 */
#include "nodes/nodecombos_ui.h"
#include "base/widgets/formkit_ui.h"

#include <QComboBox>
#include <QSignalBlocker>

#include "nodes/nodetable.h"
#include "nodes/ports.h"
#include "nodes/porttypes.h"

void FillNodeCombo(QComboBox* combo, int mode, const std::string& first) {
  if (!combo) return;
  const QSignalBlocker block(combo);
  combo->clear();
  if (!first.empty()) combo->addItem(Q(first));
  int firstListed = -1;
  for (int i = 0; i < kMaxNodes; ++i) {
    bool listed = false;
    combo->addItem(Q(NodeListText(i, mode, listed)));
    if (listed && firstListed < 0) firstListed = combo->count() - 1;
  }
  // Without a first item and with no node listed this is -1, which leaves nothing selected.
  combo->setCurrentIndex(first.empty() ? firstListed : 0);
}

void RenewNodeCombo(QComboBox* combo, int mode, bool hasFirst) {
  if (!combo) return;
  const int offset = hasFirst ? 1 : 0;
  // A list of another length was not filled with this layout, so its items would not line up with
  // the node slots.
  if (combo->count() != kMaxNodes + offset) return;
  for (int i = 0; i < kMaxNodes; ++i) {
    bool listed = false;
    const QString text = Q(NodeListText(i, mode, listed));
    if (combo->itemText(i + offset) != text) combo->setItemText(i + offset, text);
  }
}

void FillPortTypeCombo(QComboBox* combo, int node, bool outputsOnly) {
  if (!combo) return;
  const QSignalBlocker block(combo);
  combo->clear();
  for (int type = 0; type < kPortTypes; ++type) {
    PortAddress address;
    address.node = uint16_t(node);
    address.type = uint8_t(type);
    const bool input = type == ANALOGUE_IN || type == DIGITAL_IN;
    // Input types keep their place as "N/A", so the item index still equals the port type.
    combo->addItem(outputsOnly && input ? QString("N/A") : Q(PortTypeName(address)));
  }
  combo->setCurrentIndex(0);
}
