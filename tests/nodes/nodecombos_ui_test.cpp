/*
 * Fills plain combo boxes from the node table and compares their texts and selection.
 * FillPortTypeCombo words the port types after the protocol of the node in a slot, and
 * FillNodeCombo lists the slots with address and name. Both read the one global node table, so
 * each test creates its nodes before filling, and the fixture empties the table before and after.
 */
#include "nodes/nodecombos_ui.h"

#include <QComboBox>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nodes/com/com_node.h"
#include "nodes/fieldhub/fh_node.h"
#include "nodes/nodetable.h"
#include "nodes/porttypes.h"
#include "nodes/ports.h"
#include "support/test_support.h"

namespace {

std::vector<std::string> Items(QComboBox& c) {
  std::vector<std::string> out;
  for (int i = 0; i < c.count(); ++i) out.push_back(c.itemText(i).toStdString());
  return out;
}

class PickListsTest : public ::testing::Test {
 protected:
  void SetUp() override { DeleteAllNodes(); }
  void TearDown() override { DeleteAllNodes(); }
  TempHome home;
};

}  // namespace

TEST_F(PickListsTest, PortTypeNamesByNodeKind) {
  CreateNode(2, 0, kProtocolFieldhub, nullptr);
  CreateNode(3, 0, kProtocolModbusTcp, nullptr);
  CreateNode(4, 1, kProtocolCrestron, nullptr);
  QComboBox combo;
  FillPortTypeCombo(&combo, 4, true);
  // Types the node does not offer keep their place as N/A, so the entries after them do not shift.
  EXPECT_EQ(Items(combo), (std::vector<std::string>{"N/A", "Knobs", "Node counter/State", "Stats", "N/A",
                                                    "QEL Node Variable", "QEL Variable"}));
  EXPECT_EQ(combo.currentIndex(), 0);
  FillPortTypeCombo(&combo, 4, false);
  EXPECT_EQ(combo.itemText(0), "Fans");
  FillPortTypeCombo(&combo, 3, false);
  EXPECT_EQ(Items(combo), (std::vector<std::string>{"Input Register", "Holding Register", "Node counter/State", "Coil",
                                                    "Status Input", "QEL Node Variable", "QEL Variable"}));
  FillPortTypeCombo(&combo, 2, false);
  EXPECT_EQ(combo.itemText(4), "N/A");
  EXPECT_EQ(combo.itemText(0), "Analogue Input");
  FillPortTypeCombo(&combo, 50, false);  // no node: the default names
  EXPECT_EQ(Items(combo),
            (std::vector<std::string>{"Analogue Input", "Analogue Output", "Node counter/State", "Digital Output",
                                      "Digital Input", "QEL Node Variable", "QEL Variable"}));
  PortAddress address;
  // The lists name seven types, 0 to 6, so 7 is the first without a name.
  address.type = 7;
  EXPECT_EQ(PortTypeName(address), "???");
}

TEST_F(PickListsTest, NodeComboShowsEverySlot) {
  COMMS* fh = CreateNode(1, 0, kProtocolFieldhub, nullptr);
  fh->fhNode->SetAddress("10.0.0.7");
  fh->SetName("Boiler");
  CreateNode(2, 0, kProtocolFieldhub, nullptr)->fhNode->SetAddress("10.0.0.8");
  CreateNode(4, 0, kProtocolModbusTcp, nullptr)->SetName("Meter");
  CreateNode(5, 3, kProtocolK8055, nullptr)->SetName("Board");
  QComboBox combo;
  FillNodeCombo(&combo, 99, "");
  ASSERT_EQ(combo.count(), 100);
  EXPECT_EQ(combo.itemText(0), " 1: Unused");
  // Slot 1 is shown as 2, padded to two places.
  EXPECT_EQ(combo.itemText(1), " 2: 10.0.0.7 (Boiler)");
  EXPECT_EQ(combo.itemText(2), " 3: 10.0.0.8 ");
  EXPECT_EQ(combo.itemText(4), " 5: (Meter)");
  EXPECT_EQ(combo.itemText(5), " 6: (Board)");
  EXPECT_EQ(combo.itemText(99), "100: Unused");
  // Slot 99 was asked for but is unused, so the choice falls on index 1, the first slot with a
  // node.
  EXPECT_EQ(combo.currentIndex(), 1);

  FillNodeCombo(&combo, 0, "All nodes");
  ASSERT_EQ(combo.count(), 101);
  EXPECT_EQ(combo.itemText(0), "All nodes");
  // The extra first entry moves slot 5 to index 6. The K8055 node there, listed by its name
  // before, is now marked unavailable.
  EXPECT_EQ(combo.itemText(6), " 6: ! Node Unavailable");
  EXPECT_EQ(combo.currentIndex(), 0);

  DeleteAllNodes();
  FillNodeCombo(&combo, 99, "");
  // With no node left nothing is selected, even though the reused combo had a selection before.
  EXPECT_EQ(combo.currentIndex(), -1);
}
