// A whole QEL file with pages, a node and an instrument of every kind,
// saved, loaded and saved again through the QEL file's own load and save.
#include "gadget_fixture.h"
#include "nodes/fieldhub/fh_node.h"
#include "nodes/nodefile.h"
#include "pages/instruments/gadgetfile.h"
#include "pages/pagetable.h"

namespace {

class QelRoundTripTest : public GadgetTest {
 protected:
  void SetUp() override {
    GadgetTest::SetUp();
    ResetAllPageData();
    RegisterConfigSection(kConfigPages, "Page", LoadPageSettings, SavePageSettings, nullptr, ResetAllPageData);
    RegisterConfigSection(kConfigNodes, "Boxes", LoadNodes, SaveNodes, DeleteAllNodes, ClearNodeTables);
    RegisterConfigSection(kConfigGadgets, "Ins", LoadGadgets, SaveGadgets, DeleteAllGadgets);
  }
  void TearDown() override {
    UnregisterConfigSection(kConfigPages);
    UnregisterConfigSection(kConfigNodes);
    UnregisterConfigSection(kConfigGadgets);
    ResetAllPageData();
    GadgetTest::TearDown();
  }

  std::string SaveAs(const std::string& name) {
    QelFilePath = "configs\\" + name;
    EXPECT_TRUE(LoadSaveConfig(Direction::Save));
    return home.read("configs/" + name);
  }
  void Reload(const std::string& name) {
    CloseConfig();
    EXPECT_EQ(GadgetCount(), 0);
    QelFilePath = "configs\\" + name;
    EXPECT_TRUE(LoadSaveConfig(Direction::Load));
  }
};

std::string InstrumentSections(const std::string& text) {
  const size_t from = text.find("[Ins0]");
  if (from == std::string::npos) return "";
  const size_t to = text.find("[QELVarNames", from);
  return text.substr(from, to == std::string::npos ? std::string::npos : to - from);
}

TEST_F(QelRoundTripTest, WriteReadWriteGivesTheSameBytes) {
  CreateNode(2, 0, kProtocolFieldhub, nullptr)->SetName("Plant room");
  PageTable[1].name = "Overview";
  PageTable[2] = PAGEDATA{"Boilers", "media\\backgrounds\\b.jpg", 0x00204080, true, false, true, true};
  for (int k = 0; k < kGadgetKinds; ++k) {
    std::string units = "u" + std::to_string(k);
    if (k == gkWGraphic) units = "http://Example.com/Status.html";
    if (Gadget::IsPicture(k) || Gadget::IsButton(k) || k == gkDropMenu) units = "media\\pics\\p.jpg";
    Gadget* g = NewGadget(k, 1 + k % 3, units);
    g->view.left = 10 * k;
    g->view.top = 5 * k;
    g->caption = "c" + std::to_string(k);
    g->rem = "r" + std::to_string(k);
    g->port = PortAddress{2, uint16_t(k), uint8_t(k % 5)};
    if (g->effect) {
      g->effect->type = kEffectOutput;
      g->effect->point = PortAddress{2, uint16_t(40 + k), DIGITAL_OUT};
    }
    if (k == gkGraph) {
      g->LogFile = "trend";
      g->NumPorts = 3;
    }
    g->DoAction(gaApply);
  }
  const std::string first = SaveAs("plant.qel");
  // One section an instrument, one instrument a kind.
  ASSERT_NE(first.find("[Ins" + std::to_string(kGadgetKinds - 1) + "]"), std::string::npos);
  ASSERT_EQ(first.find("[Ins" + std::to_string(kGadgetKinds) + "]"), std::string::npos);

  Reload("plant.qel");
  EXPECT_EQ(GadgetCount(), kGadgetKinds);
  EXPECT_EQ(PageTable[2].name, "Boilers");
  const std::string second = SaveAs("plant2.qel");
  EXPECT_EQ(InstrumentSections(second), InstrumentSections(first));

  Reload("plant2.qel");
  EXPECT_EQ(SaveAs("plant3.qel"), second);
}

// Scales of an instrument (a chart among them), of a node and of its
// conversions come back from the file exactly, and an unchanged file saves
// to the same bytes.
TEST_F(QelRoundTripTest, ScalesComeBackExactly) {
  COMMS* node = CreateNode(2, 0, kProtocolFieldhub, nullptr);
  node->SetName("Plant room");
  node->InFSDV = 3.3;
  node->OutFSDV = 10.0 / 3;
  node->poll = 7;
  node->fhNode->conversions[1].range = ScaleRange{0, 1023, -40.123456, 125.987654};
  Gadget* chart = NewGadget(gkGraph, 1, "degC");
  chart->range = ScaleRange{0, 4095, -0.0012345678, 2.0 / 3 * 100};
  chart->LogFile = "trend";
  chart->DoAction(gaApply);
  Gadget* meter = NewGadget(gkMeter270, 1, "bar");
  meter->range = ScaleRange{10, 1000, 1e-9, 46000.5729166667};
  meter->DoAction(gaApply);
  const std::string first = SaveAs("scales.qel");
  EXPECT_NE(first.find("\r\npoll=0.7\r\n"), std::string::npos);

  Reload("scales.qel");
  const COMMS* n = NodeTable[2];
  ASSERT_TRUE(n && n->fhNode);
  EXPECT_EQ(n->InFSDV, 3.3);
  EXPECT_EQ(n->OutFSDV, 10.0 / 3);
  EXPECT_EQ(n->poll, 7);
  EXPECT_EQ(n->fhNode->conversions[1].range.scale_min, -40.123456);
  EXPECT_EQ(n->fhNode->conversions[1].range.scale_max, 125.987654);
  std::vector<ScaleRange> ranges;
  for (Gadget* g = GadgetList; g; g = g->next) ranges.push_back(g->range);
  ASSERT_EQ(ranges.size(), 2u);
  EXPECT_EQ(ranges[0].scale_min, -0.0012345678);
  EXPECT_EQ(ranges[0].scale_max, 2.0 / 3 * 100);
  EXPECT_EQ(ranges[1].scale_min, 1e-9);
  EXPECT_EQ(ranges[1].scale_max, 46000.5729166667);
  // Pages written before the first load differ in their colour letter only;
  // from the nodes on, the first save already holds what every later one does.
  const std::string second = SaveAs("scales2.qel");
  EXPECT_EQ(second.substr(second.find("[Boxes]")), first.substr(first.find("[Boxes]")));
  Reload("scales2.qel");
  EXPECT_EQ(SaveAs("scales3.qel"), second);
}

}  // namespace
