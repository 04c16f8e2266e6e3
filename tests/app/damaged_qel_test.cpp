// A QEL file cut short or of random bytes: the user is told what was read,
// the program goes on with it, and no save replaces the damaged file unless
// the user asks for it with File > Save.
#include "app/sections.h"

#include "base/files/db.h"
#include "base/files/dbcheck.h"
#include "pages/instruments/gadgetlist.h"
#include "tests/base/config_fixture.h"

#include <cstdlib>
#include <filesystem>
#include <random>

namespace {

int g_answer = kMbResultOk;
std::vector<std::pair<std::string, int>> g_boxes;

int Answer(const std::string& text, int style) {
  g_boxes.emplace_back(text, style);
  return g_answer;
}

class DamagedQelFile : public ConfigFixture {
 protected:
  void SetUp() override {
    ConfigFixture::SetUp();
    RegisterConfigSections();
    g_boxes.clear();
    g_answer = kMbResultOk;
    MessageBoxes().show = &Answer;
    example = ReadOsFile(std::string(QEL_TEST_SOURCE_DIR) + "/home/configs/examples/example.qel");
    ASSERT_GT(example.size(), 10000u);
  }
  void TearDown() override {
    CloseConfig();
    for (int order = 1; order < kConfigSections; ++order) UnregisterConfigSection(order);
    ConfigFixture::TearDown();
  }
  void Load(const std::string& name, const std::string& bytes) {
    home.write("configs/" + name, bytes);
    CloseConfig();
    g_boxes.clear();
    QelFilePath = "configs\\" + name;
    ASSERT_TRUE(LoadSaveConfig(Direction::Load));
  }
  static int Damaged() { return CountOf(SystemLogText(), " Damaged: "); }

  std::string example;
};

// The example, a file the program saved, a fixture and sparse or hand-made
// files load without a word.
TEST_F(DamagedQelFile, WholeFilesLoadWithoutAWarning) {
  std::vector<std::pair<std::string, std::string>> files = {
      {"example.qel", example},
      {"nodes.qel", ReadOsFile(std::string(QEL_TEST_SOURCE_DIR) + "/tests/nodes/fixtures/nodes.qel")},
      {"sparse.qel", "[QEL]\r\nwidth=800\r\n[Server]\r\n[Ins0]\r\ntype=Label\r\ncaption=Hi\r\n"},
      {"unix.qel", "[QEL]\nRevision=0.9\nwidth=800\n\n[Page1]\nname=Boilers\n"},
  };
  // The example as its generator writes it.
  home.write("gen/example.qel", example);
  const std::string script = std::string(QEL_TEST_SOURCE_DIR) + "/tools/example_qel.py";
  ASSERT_EQ(std::system(("/usr/bin/python3 " + script + " " + home.file("gen/example.qel") + " >/dev/null").c_str()),
            0);
  files.emplace_back("generated.qel", home.read("gen/example.qel"));
  for (const auto& [name, bytes] : files) {
    ASSERT_FALSE(bytes.empty()) << name;
    Load(name, bytes);
    EXPECT_TRUE(g_boxes.empty()) << name << ": " << (g_boxes.empty() ? "" : g_boxes[0].first);
    EXPECT_FALSE(QelFileDamaged()) << name;
  }
  // Saved by the program and read again.
  Load("example.qel", example);
  ASSERT_TRUE(LoadSaveConfig(Direction::Save));
  Load("saved.qel", home.read("configs/example.qel"));
  EXPECT_TRUE(g_boxes.empty());
  EXPECT_EQ(Damaged(), 0);
}

TEST_F(DamagedQelFile, CutShortOrRandomIsToldAndNeverSavedOverUnasked) {
  const size_t ins80 = example.find("[Ins80]\r\n");
  ASSERT_NE(ins80, std::string::npos);
  const size_t caption = example.find("caption=", ins80);
  std::mt19937 random(7);
  std::string noise(30000, '\0');
  for (char& b : noise) b = static_cast<char>(random() & 0xFF);
  const struct {
    const char* name;
    std::string bytes;
    const char* why;
    int instruments;  // read before the cut; -1: whatever the noise gave
  } cases[] = {
      {"midline.qel", example.substr(0, caption + 10), "cut short (its last line is incomplete)", 81},
      {"header.qel", example.substr(0, ins80 + 9), "cut short (its last section ends at its header)", 80},
      {"noise.qel", noise, "unreadable lines", -1},
  };
  for (const auto& c : cases) {
    const int before = Damaged();
    Load(c.name, c.bytes);
    ASSERT_EQ(g_boxes.size(), 1u) << c.name;
    EXPECT_NE(g_boxes[0].first.find("QEL file configs\\" + std::string(c.name) + " is damaged:\n"), std::string::npos)
        << g_boxes[0].first;
    EXPECT_NE(g_boxes[0].first.find(c.why), std::string::npos) << g_boxes[0].first;
    EXPECT_NE(g_boxes[0].first.find("\nRead "), std::string::npos);
    EXPECT_EQ(Damaged(), before + 1);
    EXPECT_NE(SystemLogText().find("Loading configs\\" + std::string(c.name) + " Damaged: "), std::string::npos);
    EXPECT_TRUE(QelFileDamaged());
    // Going on with what was read: the instruments before the cut are there.
    if (c.instruments >= 0) {
      EXPECT_EQ(GadgetCount(), c.instruments) << c.name;
      EXPECT_NE(g_boxes[0].first.find(std::to_string(c.instruments) + " instruments"), std::string::npos)
          << g_boxes[0].first;
    }
    // No save but the user's own replaces the file; closing never saves.
    EXPECT_FALSE(LoadSaveConfig(Direction::Save));
    EXPECT_EQ(home.read(std::string("configs/") + c.name), c.bytes);
    EXPECT_FALSE(home.exists(std::string("configs/") + c.name + "~"));
    CloseConfig();
    EXPECT_EQ(home.read(std::string("configs/") + c.name), c.bytes);
  }
}

TEST_F(DamagedQelFile, FileSaveAsksAndKeepsTheDamagedFile) {
  const std::string cut = example.substr(0, example.size() * 2 / 3);
  Load("cut.qel", cut);
  ASSERT_TRUE(QelFileDamaged());
  const int read = GadgetCount();
  ASSERT_GT(read, 0);

  g_boxes.clear();
  g_answer = kMbResultNo;
  EXPECT_FALSE(SaveConfigByUser());
  ASSERT_EQ(g_boxes.size(), 1u);
  EXPECT_EQ(g_boxes[0].second, kMbStyleYesno);
  EXPECT_NE(g_boxes[0].first.find("was damaged when it was read"), std::string::npos);
  EXPECT_EQ(home.read("configs/cut.qel"), cut);
  g_answer = kMbResultTimeout;  // nobody answered
  EXPECT_FALSE(SaveConfigByUser());
  EXPECT_EQ(home.read("configs/cut.qel"), cut);

  g_answer = kMbResultYes;
  EXPECT_TRUE(SaveConfigByUser());
  EXPECT_FALSE(QelFileDamaged());
  const std::string saved = home.read("configs/cut.qel");
  EXPECT_FALSE(CheckDbText(saved).Damaged());
  std::string kept;
  for (const auto& e : std::filesystem::directory_iterator(home.file("configs")))
    if (LowerCase(e.path().filename().string()).rfind("cut_damaged_", 0) == 0) kept = e.path().filename().string();
  ASSERT_FALSE(kept.empty());
  EXPECT_EQ(home.read("configs/" + kept), cut);
  EXPECT_NE(LowerCase(g_boxes.back().first).find(LowerCase(kept)), std::string::npos);  // the question named it

  // What was read is now a whole file again.
  Load("cut.qel", saved);
  EXPECT_TRUE(g_boxes.empty());
  EXPECT_EQ(GadgetCount(), read);
  // A later save needs no question.
  EXPECT_TRUE(SaveConfigByUser());
  EXPECT_TRUE(g_boxes.empty());
}

}  // namespace

namespace {

// A QEL file of generated sections as a person or an older version may
// write one: a few keys each, CR LF line ends.
std::string GeneratedQelFile(std::mt19937& random) {
  static const char* const kinds[] = {"Label", "LED", "Meter270", "ValueInd", "HBar", "PushButton"};
  std::string text = "[QEL]\r\nRevision=1.168\r\nwidth=" + std::to_string(600 + random() % 600) + "\r\n";
  const int pages = 1 + int(random() % 4);
  for (int p = 1; p <= pages; ++p) text += "[Page" + std::to_string(p) + "]\r\nname=Page " + std::to_string(p) + "\r\n";
  text += "[Server]\r\nServerPort=4321\r\n";
  const int instruments = 1 + int(random() % 40);
  for (int n = 0; n < instruments; ++n) {
    text += "[Ins" + std::to_string(n) + "]\r\ntype=" + kinds[random() % 6] +
            "\r\nvscreen=" + std::to_string(1 + random() % pages) + "\r\nleft=" + std::to_string(random() % 500) +
            "\r\n";
    const int keys = int(random() % 4);
    for (int k = 0; k < keys; ++k) text += "caption=Pump " + std::to_string(random() % 1000) + "\r\n";
  }
  return text;
}

// A cut at the end of a key line leaves a file whole in form: a shorter one
// that a person could have written. Every other cut shows.
bool CutShows(const std::string& cut) {
  if (cut.size() < 2 || cut.compare(cut.size() - 2, 2, "\r\n") != 0) return true;
  const size_t start = cut.find_last_of('\n', cut.size() - 3);
  const size_t begin = start == std::string::npos ? 0 : start + 1;
  return cut[begin] == '[';
}

}  // namespace

// Hundreds of cuts of the demonstration and of generated files, each loaded
// as File > Open loads one: every cut that shows is told in a box and the
// log, and neither a save nor a close writes over it; File > Save asks.
TEST_F(DamagedQelFile, GeneratedCutsAreToldAndNeverSavedOverUnasked) {
  constexpr unsigned kSeed = 5303;
  constexpr int kCuts = 200;  // half of the demonstration, half of generated files
  std::mt19937 random(kSeed);
  int told = 0, whole = 0, halfBreaks = 0;
  for (int c = 0; c < kCuts; ++c) {
    const std::string full = c % 2 == 0 ? example : GeneratedQelFile(random);
    if (c < 4) {  // the files themselves load without a word
      Load("whole.qel", full);
      ASSERT_TRUE(g_boxes.empty()) << "seed " << kSeed << " case " << c << ": " << g_boxes[0].first;
    }
    // Anywhere, just after a CR or just after an LF.
    size_t at = 1 + random() % (full.size() - 1);
    const unsigned where = random() % 3;
    if (where > 0) {
      const size_t lf = full.find('\n', at);
      if (lf != std::string::npos) at = where == 1 ? lf : lf + 1;
      if (at >= full.size()) at = full.size() - 1;
    }
    const std::string cut = full.substr(0, at);
    const std::string name = "cut" + std::to_string(c) + ".qel";
    const int before = Damaged();
    Load(name, cut);
    const std::string label = "seed " + std::to_string(kSeed) + " case " + std::to_string(c) + " at " +
                              std::to_string(at) + " of " + std::to_string(full.size());
    if (!CutShows(cut)) {
      ++whole;
      continue;
    }
    ++told;
    halfBreaks += cut.back() == '\r';
    ASSERT_EQ(g_boxes.size(), 1u) << label;
    EXPECT_NE(g_boxes[0].first.find("QEL file configs\\" + name + " is damaged:\n"), std::string::npos)
        << label << ": " << g_boxes[0].first;
    EXPECT_EQ(Damaged(), before + 1) << label;
    ASSERT_TRUE(QelFileDamaged()) << label;
    EXPECT_FALSE(LoadSaveConfig(Direction::Save)) << label;
    g_answer = kMbResultNo;
    EXPECT_FALSE(SaveConfigByUser()) << label;
    g_answer = kMbResultOk;
    CloseConfig();
    EXPECT_EQ(home.read("configs/" + name), cut) << label;
    EXPECT_FALSE(home.exists("configs/" + name + "~")) << label;
    if (::testing::Test::HasFailure()) break;
  }
  // The generator reached every kind of cut.
  EXPECT_GT(told, kCuts / 2);
  EXPECT_GT(whole, 5);
  EXPECT_GT(halfBreaks, 30);
}

// A plant of more instruments than are kept loads the first 5000; the user
// hears what was left out, and only File > Save, asked and answered, writes
// the shorter file, keeping the whole one beside it.
TEST_F(DamagedQelFile, InstrumentsBeyondTheLimitAreToldAndNeverDroppedUnasked) {
  std::string plant = "[QEL]\r\nRevision=1.168\r\n";
  for (int n = 0; n < 5003; ++n)
    plant += "[Ins" + std::to_string(n) + "]\r\ntype=Label\r\nvscreen=1\r\ncaption=T" + std::to_string(n) + "\r\n";
  Load("plant.qel", plant);
  EXPECT_EQ(GadgetCount(), 5000);
  ASSERT_EQ(g_boxes.size(), 1u);
  EXPECT_EQ(g_boxes[0].first,
            "QEL file configs\\plant.qel holds more than QEL keeps:\n3 instruments after the first 5000 were left "
            "out.\nQEL runs with what was read; the file is saved over only by File > Save.");
  EXPECT_NE(SystemLogText().find("Loading configs\\plant.qel Left out: 3 instruments after the first 5000"),
            std::string::npos);
  EXPECT_TRUE(QelFileDamaged());
  EXPECT_FALSE(LoadSaveConfig(Direction::Save));
  g_boxes.clear();
  g_answer = kMbResultNo;
  EXPECT_FALSE(SaveConfigByUser());
  ASSERT_EQ(g_boxes.size(), 1u);
  EXPECT_NE(g_boxes[0].first.find("held more than QEL keeps when it was read"), std::string::npos);
  EXPECT_EQ(home.read("configs/plant.qel"), plant);

  g_answer = kMbResultYes;
  EXPECT_TRUE(SaveConfigByUser());
  std::string kept;
  for (const auto& e : std::filesystem::directory_iterator(home.file("configs")))
    if (LowerCase(e.path().filename().string()).rfind("plant_whole_", 0) == 0) kept = e.path().filename().string();
  ASSERT_FALSE(kept.empty());
  EXPECT_EQ(home.read("configs/" + kept), plant);
  EXPECT_EQ(CountOf(home.read("configs/plant.qel"), "[Ins"), 5000);
  // Exactly 5000 is no word.
  Load("plant.qel", home.read("configs/plant.qel"));
  EXPECT_TRUE(g_boxes.empty());
  EXPECT_FALSE(QelFileDamaged());
}
