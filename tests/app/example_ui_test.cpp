// The shipped demonstration configuration: it loads whole, its pages hold
// their instrument families, and every instrument gets a control.
#include "events/events.h"
#include "nodes/nodetable.h"
#include "nodes/ports.h"
#include "pages/instruments/gadget.h"
#include "pages/controls/gadgetcontrol_ui.h"
#include "pages/instruments/gadgetlist.h"
#include "pages/controls/instrument_ui.h"
#include "pages/lines.h"
#include "pages/pagetable.h"
#include "pages/instruments/webwin.h"
#include "base/system/appstate.h"
#include "base/config/config.h"
#include "base/files/fileutil.h"
#include "base/dialogs/msgbox.h"
#include "app/sections.h"
#include "base/users/users.h"
#include "support/message_box.h"
#include "support/test_support.h"
#include "app/shipped_home_fixture.h"

#include <QApplication>
#include <QWidget>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <set>

namespace {

class Example : public ShippedHomeTest {
 protected:
  void SetUp() override {
    ShippedHomeTest::SetUp();
    CloseConfig();
    CurrentPage = 9;
    QelFilePath = "configs\\examples\\example.qel";
    ASSERT_TRUE(LoadSaveConfig(Direction::Load));
  }
};

TEST_F(Example, LoadsItsPagesAndInstruments) {
  EXPECT_TRUE(g_messages.empty());
  const std::map<int, std::string> names = {{1, "Plant overview"},
                                            {2, "Tanks and bars"},
                                            {3, "Controls"},
                                            {4, "System statistics"},
                                            {5, "Scripts and pictures"},
                                            {6, "Start-up script"},
                                            {7, "Pipes between tanks"},
                                            {9, "Welcome"}};
  for (const auto& [page, name] : names) {
    EXPECT_EQ(PageTable[page].name, name);
    EXPECT_TRUE(PageHasGadgets(page)) << page;
  }
  std::map<int, std::set<int>> kinds;  // page -> kinds on it
  int count = 0;
  for (Gadget* g = GadgetList; g; g = g->next) {
    ++count;
    kinds[g->page].insert(g->kind);
    EXPECT_NE(GadgetControl(g), nullptr) << KindName(g->kind);
    EXPECT_TRUE(names.count(g->page)) << "instrument on page " << g->page;
    if (!g->ParserFile.empty()) {
      EXPECT_TRUE(FileExistsApp(g->ParserFile)) << g->ParserFile;
    }
    if (g->kind == gkDropMenu) {
      EXPECT_TRUE(FileExistsApp(g->units_image_URL)) << g->units_image_URL;
    }
    // A label shows one part of its caption per sector: a help text with a
    // ';' in it would change with the value of its port.
    if (Gadget::IsLabel(g->kind)) {
      for (int sector = 0; sector < 3; ++sector) {
        EXPECT_NE(g->CaptionPart(sector), "OVERLOAD") << g->caption;
      }
    }
    // A web page instrument shows a page of the program folder, never a
    // host on the network (an address without "file://" names one).
    if (g->kind == gkWGraphic) {
      const std::string url = NormaliseWebUrl(g->units_image_URL);
      ASSERT_EQ(url.rfind("file://", 0), 0u) << g->units_image_URL;
      EXPECT_TRUE(std::filesystem::is_regular_file(url.substr(7))) << url;
    }
  }
  EXPECT_GT(count, 100);
  // Each demonstration page shows a family.
  for (int k : {gkMeter270, gkMeter180, gkMeter120, gkGraph, gkLED, gkThermometer}) EXPECT_TRUE(kinds[1].count(k)) << k;
  for (int k = gkTankC; k <= gkTankV; ++k) EXPECT_TRUE(kinds[2].count(k)) << k;
  for (int k = gkDial; k <= gkToggleSwitch; ++k) EXPECT_TRUE(kinds[3].count(k)) << KindName(k);
  // The node the simulator answers for is kept.
  ASSERT_NE(GetNode(0), nullptr);
  EXPECT_EQ(GetNode(0)->Protocol, kProtocolModbusTcp);
  // The event lighting a coil, and the names of the script's variables.
  const Ev* ev = GetEvent(0);
  ASSERT_NE(ev, nullptr);
  EXPECT_EQ(ev->name, "Sine high");
  EXPECT_EQ(ev->effect[0].type, kEffectOutput);
  EXPECT_EQ(QelVariableName(30), "Sine");
  EXPECT_TRUE(FileExistsApp(StartUpScript)) << StartUpScript;
  // Pipes between the tanks of page 7.
  int pipes = 0;
  for (const QelLine* l = LineList; l; l = l->next) pipes += l->page == 7;
  EXPECT_GE(pipes, 7);
}

TEST_F(Example, SavesAndLoadsBackTheSame) {
  int before = 0;
  for (Gadget* g = GadgetList; g; g = g->next) ++before;
  QelFilePath = "configs\\copy.qel";
  ASSERT_TRUE(LoadSaveConfig(Direction::Save));
  CloseConfig();
  QelFilePath = "configs\\copy.qel";
  ASSERT_TRUE(LoadSaveConfig(Direction::Load));
  int after = 0;
  for (Gadget* g = GadgetList; g; g = g->next) ++after;
  EXPECT_EQ(after, before);
  EXPECT_EQ(PageTable[9].name, "Welcome");
  // Saved again it gives the same bytes.
  QelFilePath = "configs\\copy2.qel";
  ASSERT_TRUE(LoadSaveConfig(Direction::Save));
  const std::string copy = home_->read("configs/copy.qel");
  EXPECT_EQ(home_->read("configs/copy2.qel"), copy);
}

}  // namespace
