// A window's node list against the node table: a node created in an empty
// slot, renamed and removed while the window is open must show in the list at
// once, with the item chosen kept and no change signal sent.
#pragma once
#include <QComboBox>
#include <QObject>
#include <functional>
#include <gtest/gtest.h>
#include <string>

#include "nodes/nodetable.h"
#include "support/wait_until.h"

// Brings the list up to date as the window's timer does and answers shown().
using NodeListRefresh = std::function<bool(const std::function<bool()>& shown)>;

// The window's timer handler, called once.
inline NodeListRefresh CallingOnce(std::function<void()> handler) {
  return [handler](const std::function<bool()>& shown) {
    handler();
    return shown();
  };
}

// The window's own timer, given up to 10 s to fire.
inline bool TimerFiresUntil(const std::function<bool()>& shown) { return WaitUntil(shown); }

// Slot 4 (" 5" in the list) must be empty when called; first is the number
// of items before the node slots.
inline void ExpectNodeListFollowsTheTable(QComboBox* list, int first, const NodeListRefresh& refresh) {
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->count(), first + kMaxNodes);
  const int chosen = list->currentIndex();
  int changes = 0;
  const QMetaObject::Connection counting =
      QObject::connect(list, &QComboBox::currentIndexChanged, [&changes] { ++changes; });
  auto shows = [&](const std::string& text) {
    return [list, first, text] { return list->itemText(first + 4).toStdString() == text; };
  };
  EXPECT_TRUE(shows(" 5: Unused")());
  COMMS* added = CreateNode(4, 0, kProtocolModbusTcp, nullptr);
  added->SetName("Annex");
  EXPECT_TRUE(refresh(shows(" 5: (Annex)"))) << list->itemText(first + 4).toStdString();
  added->SetName("Boiler");
  EXPECT_TRUE(refresh(shows(" 5: (Boiler)"))) << list->itemText(first + 4).toStdString();
  DestroyNode(4);
  EXPECT_TRUE(refresh(shows(" 5: Unused"))) << list->itemText(first + 4).toStdString();
  EXPECT_EQ(list->currentIndex(), chosen);
  EXPECT_EQ(changes, 0);
  QObject::disconnect(counting);
}
