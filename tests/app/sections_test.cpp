// The sections registry hands each section of the QEL file to its owner.
#include "app/sections.h"

#include "base/files/db.h"
#include "nodes/ports.h"
#include "pages/lines.h"
#include "tests/base/config_fixture.h"

namespace {

class VariableNameSection : public ConfigFixture {
 protected:
  void SetUp() override {
    ConfigFixture::SetUp();
    RegisterConfigSections();
  }
  void TearDown() override {
    for (int order = 1; order < kConfigSections; ++order) UnregisterConfigSection(order);
    ConfigFixture::TearDown();
  }
};

TEST_F(VariableNameSection, SavedInBlocksAndReadBack) {
  ClearVariableNames();
  SetQelVariableName(205, "Flow");
  QelFilePath = "configs\\names.qel";
  ASSERT_TRUE(LoadSaveConfig(Direction::Save));
  const std::string file = home.read("configs/names.qel");
  EXPECT_EQ(file.find("[QELVarNames0]"), std::string::npos);  // a block without names is left out
  const size_t block = file.find("[QELVarNames2]\r\nN0=\r\n");
  ASSERT_NE(block, std::string::npos);
  EXPECT_NE(file.find("\r\nN5=Flow\r\n", block), std::string::npos);
  EXPECT_NE(file.find("\r\nN99=\r\n", block), std::string::npos);

  CloseConfig();
  EXPECT_EQ(QelVariableName(205), "");
  QelFilePath = "configs\\names.qel";
  LoadSaveConfig(Direction::Load);
  EXPECT_EQ(QelVariableName(205), "Flow");
  EXPECT_NE(QelVariableName(10000), "");  // the statistics names
  ClearVariableNames();
}

// A file's lines survive a load and a save, in their order, and a close
// deletes them.
TEST_F(VariableNameSection, LinesKeptBySave) {
  const std::string lines = "[Lines]\r\nL0=10,20,30,20,3,0,2\r\nL1=5,5,5,90,8,9A6E46,7\r\n";
  home.write("configs/lines.qel", "[QEL]\r\nRevision=1\r\n" + lines);
  QelFilePath = "configs\\lines.qel";
  ASSERT_TRUE(LoadSaveConfig(Direction::Load));
  EXPECT_EQ(LineCount(), 2);
  QelFilePath = "configs\\lines.qel";
  ASSERT_TRUE(LoadSaveConfig(Direction::Save));
  const std::string file = home.read("configs/lines.qel");
  EXPECT_NE(file.find(lines + "["), std::string::npos)
      << file.substr(file.find("[Lines]") == std::string::npos ? 0 : file.find("[Lines]"), 200);
  CloseConfig();
  EXPECT_EQ(LineCount(), 0);
}

}  // namespace
