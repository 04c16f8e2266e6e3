// A QEL file loaded and saved again with nothing changed is written back as
// it was read: the demonstration, what its generator writes, what the program
// saves, and seeded files whose pages hold every form a colour is stored in.
// Only the main window's place and size in [QEL] are written where the window
// stands, whatever was read.
#include "app/sections.h"

#include "base/files/db.h"
#include "pages/pagetable.h"
#include "tests/base/config_fixture.h"

#include <cstdlib>
#include <random>

namespace {

class QelResave : public ConfigFixture {
 protected:
  void SetUp() override {
    ConfigFixture::SetUp();
    RegisterConfigSections();
    MessageBoxes().show = [](const std::string& text, int) {
      ADD_FAILURE() << "message: " << text;
      return kMbResultOk;
    };
  }
  void TearDown() override {
    CloseConfig();
    for (int order = 1; order < kConfigSections; ++order) UnregisterConfigSection(order);
    ConfigFixture::TearDown();
  }
  // The bytes a load of the file and a save with nothing changed write.
  std::string Resaved(const std::string& name, const std::string& bytes) {
    home.write("configs/" + name, bytes);
    CloseConfig();
    QelFilePath = "configs\\" + name;
    EXPECT_TRUE(LoadSaveConfig(Direction::Load)) << name;
    EXPECT_TRUE(LoadSaveConfig(Direction::Save)) << name;
    return home.read("configs/" + name);
  }
  // The text without the main window's place and size in [QEL], which the
  // window writes where it stands (here there is none, so the screen's).
  static std::string WithoutWindowPlace(const std::string& text) {
    std::string out;
    size_t at = 0;
    bool inQel = false;
    while (at < text.size()) {
      size_t end = text.find('\n', at);
      end = end == std::string::npos ? text.size() : end + 1;
      const std::string line = text.substr(at, end - at);
      if (!line.empty() && line[0] == '[') inQel = line.rfind("[QEL]", 0) == 0;
      bool place = false;
      for (const char* key : {"top=", "left=", "width=", "height="}) place = place || line.rfind(key, 0) == 0;
      if (!(inQel && place)) out += line;
      at = end;
    }
    return out;
  }
  // Where two texts first differ, with the lines around it.
  static std::string FirstDifference(const std::string& a, const std::string& b) {
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
    const size_t from = a.rfind('\n', i == 0 ? 0 : i - 1);
    const size_t start = from == std::string::npos ? 0 : from + 1;
    return "\nread:    " + a.substr(start, 80) + "\nwritten: " + b.substr(start, 80);
  }
};

// The demonstration, the generator's own output and a file the program saved
// from a new configuration (pages of the default colour) are written back
// byte for byte, and so is what that save wrote.
TEST_F(QelResave, WholeFilesAreWrittenBackAsTheyWereRead) {
  const std::string example = ReadOsFile(std::string(QEL_TEST_SOURCE_DIR) + "/home/configs/examples/example.qel");
  ASSERT_GT(example.size(), 10000u);
  home.write("gen/example.qel", example);
  const std::string script = std::string(QEL_TEST_SOURCE_DIR) + "/tools/example_qel.py";
  ASSERT_EQ(std::system(("/usr/bin/python3 " + script + " " + home.file("gen/example.qel") + " >/dev/null").c_str()),
            0);
  // What a save of a nearly empty configuration writes: every page of the
  // default colour.
  const std::string fresh = Resaved("new.qel", "[QEL]\r\nRevision=1\r\n");
  ASSERT_NE(fresh.find("[Page1]\r\nPageName=\r\nColour=#8000000f\r\n"), std::string::npos);
  const std::pair<std::string, std::string> files[] = {
      {"example.qel", example}, {"generated.qel", home.read("gen/example.qel")}, {"new.qel", fresh}};
  for (const auto& [name, bytes] : files) {
    const std::string once = Resaved(name, bytes);
    EXPECT_TRUE(WithoutWindowPlace(once) == WithoutWindowPlace(bytes))
        << name << FirstDifference(WithoutWindowPlace(bytes), WithoutWindowPlace(once));
    const std::string twice = Resaved(name, once);
    EXPECT_TRUE(WithoutWindowPlace(twice) == WithoutWindowPlace(once))
        << name << FirstDifference(WithoutWindowPlace(once), WithoutWindowPlace(twice));
  }
}

// Seeded pages: colours as letters, as hex in either case of the system's
// own (window text, button face) and of plain colours, and missing; each
// file is saved once by the program (which writes its own forms), then a load
// and save of that must write it back byte for byte.
TEST_F(QelResave, GeneratedPageColoursAreWrittenBackAsRead) {
  const uint32_t seed = 6204;
  const int count = 40;
  std::mt19937 rng(seed);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const char* const forms[] = {"#8000000f", "#80000008", "#8000000F", "S", "b", "W", "R", "#123456", "#c0c0c0", ""};
  for (int i = 0; i < count; ++i) {
    std::string text = "[QEL]\r\nRevision=1\r\n";
    std::string history;
    for (int page = 1; page <= 100; page += pick(1, 9)) {
      const std::string colour = forms[pick(0, int(std::size(forms)) - 1)];
      history += " " + std::to_string(page) + "=" + colour;
      text += "[Page" + std::to_string(page) + "]\r\nPageName=P" + std::to_string(page) + "\r\n";
      if (!colour.empty()) text += "Colour=" + colour + "\r\n";
    }
    const std::string name = "gen" + std::to_string(i) + ".qel";
    const std::string saved = Resaved(name, text);
    const std::string again = Resaved(name, saved);
    EXPECT_TRUE(again == saved) << "seed " << seed << " case " << i << ":" << history << FirstDifference(saved, again);
    // What was read is what is painted, before the save and after it.
    for (int page = 1; page <= kMaxPages; ++page)
      EXPECT_NE(PageFaceColour(PageTable[page]) & 0x80000000, 0x80000000) << "seed " << seed << " case " << i;
  }
}

}  // namespace
