// File > Close of a configuration rich in names and settings: what a new
// configuration sees afterwards (new nodes' port names, QEL variables and
// their names, the plant as a save writes it) is what it sees after a fresh
// start.
#include "events/events.h"
#include "nodes/monitor_ui.h"
#include "nodes/nodeconfig.h"
#include "nodes/nodetable.h"
#include "nodes/ports.h"
#include "pages/controls/gadgetcontrol_ui.h"
#include "pages/instruments/gadgetlist.h"
#include "pages/lines.h"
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
#include <QCheckBox>
#include <QLineEdit>
#include <QTimer>
#include <QLabel>
#include <QComboBox>
#include <QWidget>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <vector>

namespace {

class CloseConfiguration : public ShippedHomeTest {
 protected:
  void SetUp() override {
    ShippedHomeTest::SetUp();
    // As the start-up leaves the configuration before a file is read.
    ResetDefaults();
    OpenRawDataWindow();
  }
  // A raw data window on the first node, editing names, refreshed by hand.
  void OpenRawDataWindow() {
    delete window_;
    window_ = new TViewData(nullptr, 0);
    window_->EditNames->click();
    window_->Timer->stop();
    window_->Refresh();
  }
  void TearDown() override {
    delete window_;
    ShippedHomeTest::TearDown();
  }

  // What a new configuration sees: a node of each protocol made as the node
  // dialog makes it, its port names, every QEL variable and its name, then
  // the plant as a save writes it. The new nodes go again afterwards.
  std::string Seen(const std::string& file) {
    std::ostringstream seen;
    const int protocols[] = {kProtocolModbusTcp, kProtocolFieldhub, kProtocolCrestron, kProtocolModbusRtu};
    for (int i = 0; i < 4; ++i) {
      NodeDialogFields f;
      f.node = i + 1;
      f.protocol = protocols[i];
      f.name = "new" + std::to_string(i);
      f.modbusIP = "127.0.0.1:1";
      f.fieldhubIP = "127.0.0.1";
      f.com = 90 + i;
      f.modbusAddress = "1";
      NodeDialogNumbers v;
      ApplyNodeFields(f, v);
    }
    // The raw data window on the first node, names being edited, shows and
    // saves what the new node holds.
    window_->Refresh();
    for (QLineEdit* edit : window_->V) seen << "window [" << edit->text().toStdString() << "]\n";
    window_->SaveClick();
    for (uint16_t node = 0; node < 4; ++node)
      for (uint8_t type = 0; type < QELVAR; ++type)
        for (uint16_t p = 0; p < 100; ++p) {
          const std::string name = ReadPortName(PortAddress{node, p, type});
          if (!name.empty()) seen << "node " << node << " type " << int(type) << " port " << p << ": " << name << "\n";
        }
    for (int v = 0; v < 10000; ++v) {
      const std::string name = QelVariableName(v);
      const int32_t value = ReadPort(PortAddress{0, uint16_t(v), QELVAR}, false);
      if (!name.empty() || value != 0) seen << "variable " << v << " " << value << " " << name << "\n";
    }
    seen << "gadgets " << GadgetCount() << " lines " << LineCount() << "\n";
    QelFilePath = "configs\\" + file;
    EXPECT_TRUE(LoadSaveConfig(Direction::Save));
    // Kept from the closed file until the next load, as at every close:
    // the full-screen size and the HTTP slots handed out.
    seen << std::regex_replace(home_->read("configs/" + file),
                               std::regex("\r\n(max_width|max_height|MaxConcConns)=[^\r]*"), "");
    DeleteAllNodes();
    QelFilePath.clear();
    MarkConfigSaved();
    return seen.str();
  }
  TViewData* window_ = nullptr;
};

// The lines only one of the two holds.
std::string Differences(const std::string& fresh, const std::string& closed) {
  auto lines = [](const std::string& text) {
    std::multiset<std::string> all;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) all.insert(line);
    return all;
  };
  const std::multiset<std::string> a = lines(fresh), b = lines(closed);
  std::vector<std::string> onlyA, onlyB;
  std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(onlyA));
  std::set_difference(b.begin(), b.end(), a.begin(), a.end(), std::back_inserter(onlyB));
  std::string out;
  for (const auto& l : onlyA) out += "  only after a fresh start: " + l + "\n";
  for (const auto& l : onlyB) out += "  only after the close: " + l + "\n";
  return out;
}

TEST_F(CloseConfiguration, ANewConfigurationSeesWhatAFreshStartSees) {
  const std::string fresh = Seen("fresh.qel");
  QelFilePath = "configs\\examples\\example.qel";
  ASSERT_TRUE(LoadSaveConfig(Direction::Load));
  ASSERT_GT(GadgetCount(), 0);
  // Names and settings the demonstration does not carry itself.
  SetQelVariable(31, 400);
  SetQelVariableName(31, "Kept sine");
  StorePortName(PortAddress{0, 40, ANALOGUE_IN}, "Late name", true);
  // A raw data window opened on the demonstration's node shows its names.
  OpenRawDataWindow();
  EXPECT_EQ(window_->V[0]->text().toStdString(), "Sine");
  CloseConfig();
  const std::string afterClose = Seen("closed.qel");
  EXPECT_TRUE(fresh == afterClose) << Differences(fresh, afterClose);
}

}  // namespace
