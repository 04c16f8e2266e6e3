// Generated damage to the records of program-written QEL files: section
// headers renumbered, duplicated, deleted or reordered; unknown types and
// protocols; pages, nodes, ports and events out of range. After each load
// every record is loaded or named: either the load tells (a box and a log
// line) and no save replaces the file unasked, or a save of what was read
// holds as many records of each kind as the file did.
#include "app/sections.h"

#include "base/files/db.h"
#include "base/files/fileutil.h"
#include "pages/instruments/gadgetlist.h"
#include "tests/base/config_fixture.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <sstream>
#include <unistd.h>

namespace {

// A failing case prints this seed and its case number. Both generators of the test start from it,
// so a rerun of the same build makes the same files. Any added or removed draw changes the cases
// after it.
constexpr uint32_t kSeed = 0x63AEC0DEu;
constexpr int kCases = 240;

int g_answer = kMbResultTimeout;
std::vector<std::string> g_boxes;

int Answer(const std::string& text, int) {
  g_boxes.push_back(text);
  return g_answer;
}

// A file as its sections: the header line ("" for the lines before the
// first) and the lines under it, each with its CR LF.
struct Section {
  std::string header;
  std::vector<std::string> lines;
};

// The result starts with a section without a header, present even when the text opens with a
// header. Index 0 is therefore never a record, and the mutator uses it to mean "none found". The
// line ends are dropped here and Join puts CR LF after every line.
std::vector<Section> Split(const std::string& text) {
  std::vector<Section> out(1);
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] == '[') out.push_back(Section{line, {}});
    else out.back().lines.push_back(line);
  }
  return out;
}

std::string Join(const std::vector<Section>& sections) {
  std::string text;
  for (const Section& s : sections) {
    if (!s.header.empty()) text += s.header + "\r\n";
    for (const std::string& l : s.lines) text += l + "\r\n";
  }
  return text;
}

// "Ins" of "[Ins12]"; the number after it in `number` (-1 for none).
std::string Stem(const std::string& header, int* number = nullptr) {
  // For "[Ins12]" the name is "Ins12"; d walks back from 5 to 3, giving the stem "Ins" and the
  // number 12. "[Lines]" has no digits at its end, so d stays at the full length and the number is
  // -1.
  std::string name = header.size() > 2 ? header.substr(1, header.size() - 2) : "";
  size_t d = name.size();
  while (d > 0 && name[d - 1] >= '0' && name[d - 1] <= '9') --d;
  if (number) *number = d < name.size() ? std::atoi(name.c_str() + d) : -1;
  return name.substr(0, d);
}

// Counts by kind and not by number, so a save that gives records new numbers still compares equal.
// Two sections with the same header count as two.
std::map<std::string, int> StemCounts(const std::string& text) {
  std::map<std::string, int> counts;
  for (const Section& s : Split(text)) {
    if (s.header.empty()) continue;
    ++counts[Stem(s.header)];
    // The lines drawn on pages are records too, one key each.
    if (s.header == "[Lines]")
      for (const std::string& l : s.lines)
        if (l.size() > 1 && l[0] == 'L' && l.find('=') != std::string::npos) ++counts["Lines: L keys"];
  }
  return counts;
}

// Edits the sections in place and appends a short account of each change to `what` for the failure
// message. All edits draw from one generator that runs on from case to case, so a case depends on
// every case before it and can't be made alone.
class Mutator {
 public:
  explicit Mutator(uint32_t seed) : rng_(seed) {}
  // One random change; false when the file had nothing it could change.
  bool Apply(std::vector<Section>& s, std::string& what) {
    // Kinds 0 to 12, with 12 falling to the default. A new kind needs its own case and a larger
    // modulus.
    const int kind = static_cast<int>(rng_() % 13);
    switch (kind) {
      case 0: return Renumber(s, what);
      case 1: return Duplicate(s, what);
      case 2: return DeleteHeader(s, what);
      case 3: return Reorder(s, what);
      case 4: return SetKey(s, "Ins", "type", "XTrans" + std::to_string(rng_() % 100), what);
      case 5: return SetKey(s, "Ins", "vscreen", Pick({"0", "101", "-1", "1000"}), what);
      case 6: return SetKey(s, "Box", "Protocol", std::to_string(7 + rng_() % 90), what);
      case 7: return RenameTo(s, "Box", 100 + static_cast<int>(rng_() % 200), what);
      case 8:
        return rng_() % 2 ? RenameTo(s, "event", 300 + static_cast<int>(rng_() % 5000), what)
                          : SetKey(s, "event", "id", Pick({"70000", "0", "-3", "65534"}), what);
      case 9: return RenameTo(s, "Page", rng_() % 2 ? 0 : 101 + static_cast<int>(rng_() % 50), what);
      case 10: return RenameTo(s, "PortName_", 16 + static_cast<int>(rng_() % 80), what);
      case 11: return LineKey(s, what);
      default: return SetKey(s, "Lines", "L" + std::to_string(rng_() % 3), Pick({"x,y", "1,2,3", ""}), what);
    }
  }

 private:
  std::string Pick(std::initializer_list<const char*> options) {
    const size_t n = rng_() % options.size();
    return *(options.begin() + n);
  }
  // Skips index 0, the lines before the first header. There must be at least one headed section,
  // or the modulus is zero.
  size_t AnyHeader(const std::vector<Section>& s) { return 1 + rng_() % (s.size() - 1); }
  // A section of the stem, or 0.
  size_t Of(const std::vector<Section>& s, const std::string& stem) {
    std::vector<size_t> found;
    for (size_t i = 1; i < s.size(); ++i)
      if (Stem(s[i].header) == stem) found.push_back(i);
    return found.empty() ? 0 : found[rng_() % found.size()];
  }
  bool Renumber(std::vector<Section>& s, std::string& what) {
    // Most picks may land on a header without a number, such as [Lines], so it tries again up to
    // twenty times before reporting that nothing changed.
    for (int tries = 0; tries < 20; ++tries) {
      const size_t i = AnyHeader(s);
      int n = -1;
      const std::string stem = Stem(s[i].header, &n);
      if (n < 0) continue;
      // Two times in three the number moves up by 1 to 3, so [Ins4] becomes [Ins5] to [Ins7],
      // often one already taken or one that leaves a gap. Otherwise it is anything from 0 to 199.
      const int to = rng_() % 3 ? n + 1 + static_cast<int>(rng_() % 3) : static_cast<int>(rng_() % 200);
      what += " renumber " + s[i].header + "->" + std::to_string(to);
      s[i].header = "[" + stem + std::to_string(to) + "]";
      return true;
    }
    return false;
  }
  bool Duplicate(std::vector<Section>& s, std::string& what) {
    const size_t i = AnyHeader(s);
    // From 1 to s.size(): the copy may land before any headed section or at the very end, but not
    // ahead of the headerless lines.
    const size_t at = 1 + rng_() % s.size();
    what += " duplicate " + s[i].header;
    const Section copy = s[i];
    s.insert(s.begin() + static_cast<std::ptrdiff_t>(at > s.size() ? s.size() : at), copy);
    return true;
  }
  bool DeleteHeader(std::vector<Section>& s, std::string& what) {
    const size_t i = AnyHeader(s);
    what += " delete " + s[i].header;
    // Only the header goes. Its lines join the section above, so their keys now read as that
    // section's and may repeat keys it already has.
    for (const std::string& l : s[i].lines) s[i - 1].lines.push_back(l);
    s.erase(s.begin() + static_cast<std::ptrdiff_t>(i));
    return true;
  }
  bool Reorder(std::vector<Section>& s, std::string& what) {
    const size_t a = AnyHeader(s), b = AnyHeader(s);
    what += " swap " + s[a].header + "<>" + s[b].header;
    std::swap(s[a], s[b]);
    return true;
  }
  bool SetKey(std::vector<Section>& s, const std::string& stem, const std::string& key, const std::string& value,
              std::string& what) {
    const size_t i = Of(s, stem);
    if (i == 0) return false;
    // The "=" is part of the comparison, so "L1" does not match a line "L10=...". Only the first
    // line with the key is changed; a section without the key gets it as its first line.
    for (std::string& l : s[i].lines)
      if (l.compare(0, key.size() + 1, key + "=") == 0) {
        what += " " + s[i].header + " " + key + "=" + value;
        l = key + "=" + value;
        return true;
      }
    what += " " + s[i].header + " +" + key + "=" + value;
    s[i].lines.insert(s[i].lines.begin(), key + "=" + value);
    return true;
  }
  // A line of the [Lines] section deleted or written twice.
  bool LineKey(std::vector<Section>& s, std::string& what) {
    const size_t i = Of(s, "Lines");
    if (i == 0 || s[i].lines.empty()) return false;
    std::vector<std::string>& lines = s[i].lines;
    // Any line of the section may be hit, not only the L keys.
    const size_t at = rng_() % lines.size();
    if (rng_() % 2) {
      what += " [Lines] delete " + lines[at].substr(0, lines[at].find('='));
      lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(at));
    } else {
      what += " [Lines] twice " + lines[at].substr(0, lines[at].find('='));
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(rng_() % lines.size()), lines[at]);
    }
    return true;
  }
  bool RenameTo(std::vector<Section>& s, const std::string& stem, int number, std::string& what) {
    const size_t i = Of(s, stem);
    if (i == 0) return false;
    what += " rename " + s[i].header + "->" + std::to_string(number);
    s[i].header = "[" + stem + std::to_string(number) + "]";
    return true;
  }
  std::mt19937 rng_;
};

// Each test starts with the sections registered, no boxes recorded and every question timing out.
// Load leaves QelFilePath on the file it read, so a later save goes there unless the test sets
// another path.
class QelRecords : public ConfigFixture {
 protected:
  void SetUp() override {
    ConfigFixture::SetUp();
    RegisterConfigSections();
    g_boxes.clear();
    g_answer = kMbResultTimeout;
    MessageBoxes().show = &Answer;
  }
  void TearDown() override {
    CloseConfig();
    for (int order = 1; order < kConfigSections; ++order) UnregisterConfigSection(order);
    ConfigFixture::TearDown();
  }
  // Loads the bytes as configs\<name>; the log lines the load wrote.
  std::string Load(const std::string& name, const std::string& bytes) {
    home.write("configs/" + name, bytes);
    CloseConfig();
    g_boxes.clear();
    // The log keeps growing over a test, so the text is cut at its length before the load and
    // holds only what this load wrote.
    const size_t before = SystemLogText().size();
    QelFilePath = "configs\\" + name;
    EXPECT_TRUE(LoadSaveConfig(Direction::Load));
    return SystemLogText().substr(before);
  }
  static bool Told(const std::string& log) {
    return log.find(" Not read: ") != std::string::npos || log.find(" Damaged: ") != std::string::npos ||
           log.find(" Left out: ") != std::string::npos;
  }
  // The example and the same as the program saves it.
  std::vector<std::string> Bases() {
    const std::string example = ReadOsFile(std::string(QEL_TEST_SOURCE_DIR) + "/home/configs/examples/example.qel");
    Load("base.qel", example);
    // The path changes between load and save, so the save writes a second file and base.qel is
    // left alone.
    QelFilePath = "configs\\saved.qel";
    EXPECT_TRUE(LoadSaveConfig(Direction::Save));
    return {example, home.read("configs/saved.qel")};
  }
};

}  // namespace

TEST_F(QelRecords, EveryRecordIsLoadedOrNamed) {
  const std::vector<std::string> bases = Bases();
  for (const std::string& b : bases) {
    ASSERT_GT(b.size(), 10000u);
    EXPECT_FALSE(Told(Load("whole.qel", b)));  // a whole file loads without a word
    EXPECT_TRUE(g_boxes.empty());
  }
  Mutator mutate(kSeed);
  std::mt19937 rng(kSeed);
  int told = 0, loaded = 0, failed = 0;
  std::string first;
  for (int c = 0; c < kCases; ++c) {
    std::vector<Section> sections = Split(bases[c % bases.size()]);
    std::string what;
    // Makes 1 to 3 changes, counting only those that took. Refused kinds are drawn again; the loop
    // ends because duplicating, deleting and swapping never refuse.
    for (int k = 1 + static_cast<int>(rng() % 3); k > 0;) k -= mutate.Apply(sections, what) ? 1 : 0;
    const std::string bytes = Join(sections);
    const std::string name = "case" + std::to_string(c) + ".qel";
    const std::string log = Load(name, bytes);
    std::string wrong;
    if (Told(log)) {
      ++told;
      if (g_boxes.empty()) wrong = "told in the log but no box";
      else if (g_boxes[0].find("QEL file configs\\" + name) == std::string::npos) wrong = "box: " + g_boxes[0];
      // Nothing answered, or No: the file stays as it was.
      g_answer = c % 2 ? kMbResultTimeout : kMbResultNo;
      // Both ways of saving must refuse, and the bytes on disk are then compared with what was
      // written before the load.
      EXPECT_FALSE(SaveConfigByUser());
      EXPECT_FALSE(LoadSaveConfig(Direction::Save));
      // Put back before the next load, which may show boxes of its own.
      g_answer = kMbResultTimeout;
      if (wrong.empty() && home.read("configs/" + name) != bytes) wrong = "saved over without being asked";
    } else {
      ++loaded;
      // Not told: what was read holds every record.
      QelFilePath = "configs\\copy.qel";
      ASSERT_TRUE(LoadSaveConfig(Direction::Save));
      const std::map<std::string, int> read = StemCounts(home.read("configs/copy.qel"));
      // The expected counts come from the damaged bytes, not from the base: a deleted header is
      // not missed, while a duplicated one must be kept twice. With three [Ins] sections in the
      // file, two in the copy fail and four pass, since a save may add sections.
      for (const auto& [stem, count] : StemCounts(bytes)) {
        const auto it = read.find(stem);
        const int kept = it == read.end() ? 0 : it->second;
        if (kept < count && wrong.empty())
          wrong =
              "nothing told, but " + std::to_string(count) + " [" + stem + "] sections gave " + std::to_string(kept);
      }
    }
    if (!wrong.empty()) {
      ++failed;
      if (first.empty())
        first = "seed " + std::to_string(kSeed) + " case " + std::to_string(c) + ":" + what + ": " + wrong;
    }
    std::remove(home.file("configs/" + name).c_str());
  }
  EXPECT_EQ(failed, 0) << failed << " of " << kCases << " cases; first: " << first;
  // Guards the test itself: more than 120 of the 240 cases must be told, or the changes have
  // stopped doing damage the load notices.
  EXPECT_GT(told, kCases / 2);
  std::printf("%d cases told, %d loaded whole\n", told, loaded);
}

// The question before a save over such a file names the copy it keeps as
// the file is on disk, and the copy is there.
TEST_F(QelRecords, TheKeptCopyIsNamedAsItIsOnDisk) {
  const std::string bytes = "[QEL]\r\nwidth=800\r\n[Ins0]\r\ntype=XTransLabel\r\nvscreen=1\r\n";
  const std::string log = Load("Plant.qel", bytes);
  EXPECT_NE(log.find("Loading configs\\Plant.qel Not read: 1 record: [Ins0] (unknown type XTransLabel)"),
            std::string::npos)
      << log;
  ASSERT_EQ(g_boxes.size(), 1u);
  g_answer = kMbResultYes;
  ASSERT_TRUE(SaveConfigByUser());
  ASSERT_EQ(g_boxes.size(), 2u);
  const size_t at = g_boxes[1].find("kept as ");
  ASSERT_NE(at, std::string::npos) << g_boxes[1];
  // Skips the 8 characters of "kept as " and cuts after the first ".qel", leaving the copy's path
  // alone.
  std::string copy = g_boxes[1].substr(at + 8);
  copy = copy.substr(0, copy.find(".qel") + 4);
  // The file was written as Plant.qel, but the box must give the lower-case name the copy has on
  // disk.
  EXPECT_EQ(copy.rfind("configs\\plant_damaged_2", 0), 0u) << copy;
  std::replace(copy.begin(), copy.end(), '\\', '/');
  EXPECT_EQ(home.read(copy), bytes) << copy;
}

// Calls LoadSaveConfig directly, because the fixture's Load expects success.
TEST_F(QelRecords, AnEmptyFileIsToldAsEmpty) {
  home.write("configs/empty.qel", "");
  QelFilePath = "configs\\empty.qel";
  EXPECT_FALSE(LoadSaveConfig(Direction::Load));
  EXPECT_NE(SystemLogText().find("Loading configs\\empty.qel File is empty"), std::string::npos);
  QelFilePath = "configs\\missing.qel";
  EXPECT_FALSE(LoadSaveConfig(Direction::Load));
  EXPECT_NE(SystemLogText().find("Loading configs\\missing.qel File not found"), std::string::npos);
}

// What a save killed in flight left beside the file goes at the next load
// and at the next save.
TEST_F(QelRecords, ASaveKilledInFlightLeavesNothingForLong) {
  // Looks for a process number nobody uses. Signal 0 sends nothing and only checks; ESRCH alone
  // means no such process, as a refusal for lack of rights would mean one exists.
  pid_t gone = 0;
  for (pid_t p = 4000000; p > 100000 && !gone; p -= 7919)
    if (kill(p, 0) != 0 && errno == ESRCH) gone = p;
  ASSERT_GT(gone, 0);
  const std::string stale = "configs/t.qel.tmp" + std::to_string(gone) + "_1";
  Load("t.qel", "[QEL]\r\nwidth=800\r\n");
  for (bool load : {true, false}) {
    // Written anew in each pass, since the load of the first pass should have removed it.
    home.write(stale, std::string(4096, 'x'));
    if (load) Load("t.qel", "[QEL]\r\nwidth=800\r\n");
    else EXPECT_TRUE(LoadSaveConfig(Direction::Save));
    EXPECT_FALSE(home.exists(stale)) << (load ? "load" : "save");
  }
}
