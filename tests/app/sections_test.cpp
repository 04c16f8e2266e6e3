// The sections registry hands each section of the QEL file to its owner.
#include "app/sections.h"

#include "base/db.h"
#include "nodes/ports.h"
#include "tests/base/config_fixture.h"

namespace {

class VariableNameSection : public ConfigFixture {
 protected:
  void SetUp() override {
    ConfigFixture::SetUp();
    RegisterConfigSections();
  }
  void TearDown() override {
    for (int order = 1; order < CONFIG_SECTIONS; ++order) UnregisterConfigSection(order);
    ConfigFixture::TearDown();
  }
};

TEST_F(VariableNameSection, SavedInBlocksAndReadBack) {
  ClearVariableNames();
  SetQelVariableName(205, "Flow");
  QelFilePath = "configs\\names.qel";
  ASSERT_TRUE(LoadSaveConfig(false));
  const std::string file = home.read("configs/names.qel");
  EXPECT_EQ(file.find("[QELVarNames0]"), std::string::npos);  // a block without names is left out
  const size_t block = file.find("[QELVarNames2]\r\nN0=\r\n");
  ASSERT_NE(block, std::string::npos);
  EXPECT_NE(file.find("\r\nN5=Flow\r\n", block), std::string::npos);
  EXPECT_NE(file.find("\r\nN99=\r\n", block), std::string::npos);

  CloseConfig();
  EXPECT_EQ(QelVariableName(205), "");
  QelFilePath = "configs\\names.qel";
  LoadSaveConfig(true);
  EXPECT_EQ(QelVariableName(205), "Flow");
  EXPECT_NE(QelVariableName(10000), "");  // the statistics names
  ClearVariableNames();
}

}  // namespace
