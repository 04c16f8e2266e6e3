/*
 * Pins down the exact bytes that saving an ini-style file gives, the values that come back on
 * loading, and what is left on disk when a save succeeds or fails. Reading tests mostly build the
 * file text by hand and open it through Reader. Writing tests save in an inner block, so that the
 * object is gone and the file finished before its bytes are compared. FileSizeLimit, DebugLogOn,
 * the umask and the pump hook change state of the whole process, so they are reset when their test
 * is through.
 */
#include "base/files/db.h"
#include "platform/home.h"
#include "platform/pump.h"
#include "base/files/fileutil.h"
#include "base/system/logs.h"
#include "base/config/options.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Writes the bytes as they stand to t.ini and opens that same file for loading. A second call in
// the same home overwrites the file of the first.
std::unique_ptr<Db> Reader(const TempHome& home, const std::string& bytes) {
  home.write("t.ini", bytes);
  return std::make_unique<Db>("t.ini", Direction::Load);
}

// Names directly inside the folder, as a set because the directory gives them in no fixed order.
// Comparing the whole set also catches temporary files that a save left behind. A missing folder
// throws.
std::set<std::string> FolderNames(const std::string& osFolder) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(osFolder)) names.insert(e.path().filename().string());
  return names;
}

// Permission bits only, without the file type. A file that cannot be examined gives 0, which
// matches none of the modes the tests expect, so a missing file fails the comparison. Links are
// followed.
unsigned ModeOf(const std::string& osPath) {
  struct stat st;
  if (stat(osPath.c_str(), &st) != 0) return 0;
  return st.st_mode & 0777;
}

// Makes every write past the given size fail (EFBIG), as a full disk would.
class FileSizeLimit {
 public:
  // SIGXFSZ has to be ignored before the limit drops: its default action ends the process, whereas
  // with the signal ignored the write returns an error that the code under test can handle. Only
  // the soft limit is lowered; the hard one stays, so the destructor may raise it again without
  // privileges.
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &old_);
    oldSignal_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = old_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  // Undone in reverse order, so the signal is still ignored for as long as the low limit holds.
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, oldSignal_);
  }

 private:
  rlimit old_{};
  void (*oldSignal_)(int) = nullptr;
};

// Turns debug logging on for one scope. On leaving, the option becomes false whatever it was
// before, so the scopes must not be nested.
class DebugLogOn {
 public:
  DebugLogOn() { Options.DebugLog = true; }
  ~DebugLogOn() { Options.DebugLog = false; }
};

// The log's path is made absolute and translated to the system's form first, as DebugLogPath is in
// the program's own notation. Where nothing was logged the tests expect an empty text.
std::string DebugLogText() { return ReadOsFile(OsPath(AbsolutePath(DebugLogPath))); }
}  // namespace

// Compares a whole file, so order, line ends and number forms are all fixed here. A change that
// fails this test changes the file format.
TEST(DbWrite, GoldenBytes) {
  TempHome home;
  {
    Db db("configs\\g.qel", Direction::Save);
    ASSERT_FALSE(db.OpenFailed());
    db.SelectSection("Init");
    db.PutString("Name", "abc");
    db.PutInt("Count", -5);
    db.PutBool("On", true);
    db.PutBool("Off", false);
    db.PutHex("Mask", 255);
    // Negative numbers are written as their 32-bit pattern, so -1 gives eight digits.
    db.PutHex("All", -1);
    // A colour with a letter of its own is stored as that letter, others as # and six hex digits.
    // The value with the top bit set has no letter and keeps its eight digits.
    db.PutColour("Back", 0xFF0000);
    db.PutColour("Fore", 0x123456);
    db.PutColour("Black", 0);
    db.PutColour("Sys", static_cast<int>(0x8000000Fu));
    db.PutDouble("Two", 2.0);
    db.PutDouble("Tenth", 0.1);
    db.PutDouble("Big", 1234567.5);
    db.PutDouble("Neg", -0.25);
    // Control characters become a decimal escape of three digits, so a value cannot break its
    // line.
    db.PutString("Ctl", "a\nb\tc\rd");
    // The literal is split because C is a hex digit and would otherwise be taken into the \xb0
    // escape. The byte itself, the ampersand and the inner quotes are stored unchanged.
    db.PutString("High",
                 "\xb0"
                 "C & \"q\"");
    db.PutString("Empty", "");
    // An empty key name writes no line at all.
    db.PutString("", "ignored");
    // A header is written only with the first line under it. NoKeys is followed at once by another
    // selection and so leaves no trace, as does NoKeysAtEnd.
    db.SelectSection("NoKeys");
    db.SelectSectionN("Page", 7);
    // The prefix is the text, the number and an underscore before the key: U3_x. Clearing it below
    // gives the bare y again.
    db.SetKeyPrefixN("U", 3);
    db.PutInt("x", 1);
    db.SetKeyPrefix("");
    db.PutInt("y", 2);
    // The same name as the current section, yet a new selection: a second [Page7] header is
    // expected, not a merged section.
    db.SelectSection("Page7");
    db.PutInt("z", 3);
    db.SelectSection("NoKeysAtEnd");
    EXPECT_TRUE(db.WriteOk());
  }
  EXPECT_EQ(home.read("configs/g.qel"),
            "[Init]\r\nName=abc\r\nCount=-5\r\nOn=1\r\nOff=0\r\nMask=#ff\r\nAll=#ffffffff\r\n"
            "Back=R\r\nFore=#123456\r\nBlack=b\r\nSys=#8000000f\r\nTwo=2\r\nTenth=0.1\r\n"
            "Big=1234567.5\r\nNeg=-0.25\r\nCtl=a&#010;b&#009;c&#013;d\r\n"
            "High=\xb0"
            "C & \"q\"\r\nEmpty=\r\n"
            "[Page7]\r\nU3_x=1\r\ny=2\r\n[Page7]\r\nz=3\r\n");
}

// The letters differ by case: b is black and B blue, G is green and g grey. The table is written,
// compared as bytes and read back, so both directions have to agree on every row.
TEST(DbWrite, ColourLettersBothWays) {
  const std::vector<std::pair<char, int>> table = {{'W', 0xFFFFFF}, {'b', 0x000000}, {'R', 0xFF0000}, {'G', 0x008000},
                                                   {'B', 0x0000FF}, {'L', 0x00FF00}, {'Y', 0xFFFF00}, {'S', 0xC0C0C0},
                                                   {'g', 0x808080}, {'D', 0x3F3F3F}, {'A', 0x00FFFF}, {'O', 0xFF6F00},
                                                   {'F', 0xFF00FF}};
  TempHome home;
  std::string expected = "[C]\r\n";
  {
    Db db("c.ini", Direction::Save);
    db.SelectSection("C");
    for (size_t i = 0; i < table.size(); ++i) {
      db.PutColour("c" + std::to_string(i), table[i].second);
      expected += "c" + std::to_string(i) + "=" + table[i].first + "\r\n";
    }
  }
  EXPECT_EQ(home.read("c.ini"), expected);
  Db db("c.ini", Direction::Load);
  ASSERT_TRUE(db.SelectSection("C"));
  // The default -7 is no colour of the table, so a key that was not found cannot pass as a match.
  for (size_t i = 0; i < table.size(); ++i)
    EXPECT_EQ(db.GetColour("c" + std::to_string(i), -7), table[i].second) << table[i].first;
}

// Names are cut on reading as well as on writing, which is why the 40 letter name still finds the
// stored 31. The prefix is cut before its underscore is added, so the underscore and the key
// survive.
TEST(DbWrite, NamesAndPrefixesCutAt31) {
  TempHome home;
  const std::string longName(40, 'S');
  const std::string longPrefix(40, 'p');
  {
    Db db("n.ini", Direction::Save);
    db.SelectSection(longName);
    db.SetKeyPrefix(longPrefix);
    db.PutInt("k", 1);
  }
  EXPECT_EQ(home.read("n.ini"), "[" + std::string(31, 'S') + "]\r\n" + std::string(31, 'p') + "_k=1\r\n");
  Db db("n.ini", Direction::Load);
  ASSERT_TRUE(db.SelectSection(longName));
  db.SetKeyPrefix(longPrefix);
  EXPECT_EQ(db.GetInt("k", 0), 1);
}

// The expected text comes from NormalisePath itself, so this test fixes that the normalised form
// is stored, not what that form looks like. As no section was selected, the line stands without a
// header.
TEST(DbWrite, PathUsesNormalisedForm) {
  TempHome home;
  const std::string path = AppPaths.ProgramFolder + "configs\\a.qel";
  {
    Db db("p.ini", Direction::Save);
    db.PutPath("File", path);
  }
  EXPECT_EQ(home.read("p.ini"), "File=" + NormalisePath(path) + "\r\n");
}

// Values are stored so that they read back exactly: control bytes, bytes of
// 128 and above, quotes, literal escapes and very long texts.
TEST(DbRoundTrip, WriteReadWriteGivesSameBytes) {
  TempHome home;
  std::string longValue;
  // Runs through the byte values 1 to 255 again and again. Zero is left out here and has an entry
  // of its own, Nul, built with an explicit length because a plain literal would end at the zero.
  for (int i = 0; i < 10000; ++i) longValue += static_cast<char>(1 + i % 255);
  struct Entry {
    std::string section, key, value;
  };
  // Several values look like the file's own syntax. Read naively, &#065; would come back as A and
  // the surrounding quotes would be stripped, so the writer has to store them in a form that
  // reading turns back into the original. Entries of one section must stay next to each other,
  // because the loops select a section only when the name changes.
  const std::vector<Entry> entries = {
      {"QEL", "Version", "1.168"},
      {"QEL", "Text", "line1\r\nline2\tTabbed"},
      {"QEL", "High",
       "Caf\xe9 \xb0"
       "C \xff"},
      {"QEL", "Quoted", "\"in quotes\""},
      {"QEL", "LeadQuote", "\"x"},
      {"QEL", "TrailQuote", "x\""},
      {"QEL", "Amp", "&#065; &amp; &#65;"},
      {"QEL", "Nul", std::string("a\0b", 3)},
      {"Ins0", "Long", std::string(300, 'L')},
      {"Ins0", "Mixed", longValue},
      {"Ins0", "After", "end"},
  };
  // Values run parallel to entries: values[i] belongs to the key of entries[i]. Passing them
  // separately lets the same code write the originals first and the texts read back afterwards.
  auto write = [&](const std::string& file, const std::vector<std::string>& values) {
    Db db(file, Direction::Save);
    std::string section;
    for (size_t i = 0; i < entries.size(); ++i) {
      if (entries[i].section != section) db.SelectSection(section = entries[i].section);
      db.PutString(entries[i].key, values[i]);
    }
    EXPECT_TRUE(db.WriteOk());
  };
  std::vector<std::string> values;
  for (const auto& e : entries) values.push_back(e.value);
  write("a.qel", values);

  std::vector<std::string> readBack;
  {
    Db db("a.qel", Direction::Load);
    ASSERT_FALSE(db.OpenFailed());
    std::string section;
    for (const auto& e : entries) {
      if (e.section != section) {
        // Section names change only forward through the list, so each selection is made once;
        // selecting a name again would move on to a next section of that name.
        ASSERT_TRUE(db.SelectSection(section = e.section));
      }
      readBack.push_back(db.GetString(e.key));
    }
  }
  for (size_t i = 0; i < entries.size(); ++i) EXPECT_EQ(readBack[i], values[i]) << entries[i].key;
  // The second file is written from what was read, not from the originals. Equal bytes then show
  // that loading and saving a file changes nothing in it.
  write("b.qel", readBack);
  EXPECT_EQ(home.read("a.qel"), home.read("b.qel"));
}

// A double reads back as the very value written; an integral one keeps the
// short integer form, so saving an unchanged file changes no byte.
TEST(DbRoundTrip, DoublesReadBackExactly) {
  TempHome home;
  // The rows cover integral values just outside the 32-bit range, which must still be written
  // without a point or exponent, and the smallest and largest positive doubles. A null text means
  // that only the value has to come back, not a certain spelling.
  const struct {
    double value;
    const char* text;  // the written form, where it matters
  } cases[] = {
      {46000.5729166667, "46000.5729166667"},      // a date at 13:45
      {0.5729166666666666, "0.5729166666666666"},  // 13:45 as a time of day
      {1.0 / 3, nullptr},
      {2.0 / 3 * 45000, nullptr},
      {5, "5"},
      {-7, "-7"},
      {0, "0"},
      {2147483648.0, "2147483648"},
      {-2147483649.0, "-2147483649"},
      {1e21, "1e+21"},
      {0.1, "0.1"},
      {3.3, "3.3"},
      {1234567.5, "1234567.5"},
      {-2.5e-7, "-2.5e-07"},
      {4.9406564584124654e-324, nullptr},
      {1.7976931348623157e308, nullptr},
      {123.456789012345, nullptr},
  };
  {
    Db db("d.ini", Direction::Save);
    db.SelectSection("D");
    for (size_t i = 0; i < std::size(cases); ++i) db.PutDouble("k" + std::to_string(i), cases[i].value);
  }
  const std::string written = home.read("d.ini");
  for (size_t i = 0; i < std::size(cases); ++i) {
    if (!cases[i].text) continue;
    // The line break in front and the one behind tie the match to a whole line, so 5.0 or 0.10
    // would not pass for 5 or 0.1.
    EXPECT_NE(written.find("\nk" + std::to_string(i) + "=" + cases[i].text + "\r\n"), std::string::npos)
        << cases[i].text;
  }
  std::vector<double> readBack;
  {
    Db db("d.ini", Direction::Load);
    ASSERT_TRUE(db.SelectSection("D"));
    for (size_t i = 0; i < std::size(cases); ++i) {
      readBack.push_back(db.GetDouble("k" + std::to_string(i), -99));
      // Exact equality on purpose: EXPECT_DOUBLE_EQ would let a difference in the last few bits
      // through.
      EXPECT_EQ(readBack.back(), cases[i].value) << "k" << i;
    }
  }
  {
    // Saves over the same file; the text of the first save is still held in written for the
    // comparison.
    Db db("d.ini", Direction::Save);
    db.SelectSection("D");
    for (size_t i = 0; i < readBack.size(); ++i) db.PutDouble("k" + std::to_string(i), readBack[i]);
  }
  EXPECT_EQ(home.read("d.ini"), written);
}

// Fractions are cut off, not rounded: 7.9 gives 7. Text after # is hexadecimal and may fill all 32
// bits, so #80000008 comes out negative. Colour letters count as numbers too. Text that gives no
// number returns the default, and so does a leading blank, which GetDouble accepts.
TEST(DbRead, GetIntTable) {
  TempHome home;
  const std::vector<std::pair<std::string, int>> cases = {{"-5", -5},
                                                          {"-1", -1},
                                                          {"0", 0},
                                                          {"7.9", 7},
                                                          {"12.7", 12},
                                                          {"#FF", 255},
                                                          {"#ff", 255},
                                                          {"b", 0},
                                                          {"W", 0xFFFFFF},
                                                          {"B", 0x0000FF},
                                                          {"G", 0x008000},
                                                          {"g", 0x808080},
                                                          {"x", 99},
                                                          {"", 99},
                                                          {"-", 99},
                                                          {"-x", 99},
                                                          {"#", 99},
                                                          {"#zz", 99},
                                                          {"#80000008", static_cast<int>(0x80000008u)},
                                                          {"-2147483648", INT32_MIN},
                                                          {"2147483647", INT32_MAX},
                                                          {" 5", 99},
                                                          {"\"42\"", 42},
                                                          {"&#055;", 7}};
  std::string file = "[T]\r\n";
  // Keys are numbered by row, k0, k1 and so on. The loop that checks builds the same names, so
  // rows can be added without further changes.
  for (size_t i = 0; i < cases.size(); ++i) file += "k" + std::to_string(i) + "=" + cases[i].first + "\r\n";
  auto db = Reader(home, file);
  ASSERT_TRUE(db->SelectSection("T"));
  for (size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(db->GetInt("k" + std::to_string(i), 99), cases[i].second) << '"' << cases[i].first << '"';
}

// Zero counts as false even when written as 00, while other text such as no is true. An empty
// value gives the default, which is why it appears once with each default.
TEST(DbRead, GetBoolTable) {
  TempHome home;
  struct Case {
    std::string value;
    bool def, expected;
  };
  const std::vector<Case> cases = {{"yes", false, true}, {"1", false, true}, {"0", true, false}, {"00", true, false},
                                   {"", true, true},     {"", false, false}, {"no", false, true}};
  std::string file = "[T]\r\n";
  for (size_t i = 0; i < cases.size(); ++i) file += "k" + std::to_string(i) + "=" + cases[i].value + "\r\n";
  auto db = Reader(home, file);
  ASSERT_TRUE(db->SelectSection("T"));
  for (size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(db->GetBool("k" + std::to_string(i), cases[i].def), cases[i].expected) << cases[i].value;
  EXPECT_TRUE(db->GetBool("missing", true));
}

// Two system colours are turned into plain ones: 0x8000000f into 0xC0C0C0 and 0x80000008 into 0.
// The latter is also given as decimal -2147483640, which is the same 32 bits. 0x80000005 comes
// back unchanged. GetInt, by contrast, returns 0x80000008 as it is.
TEST(DbRead, GetColourTable) {
  TempHome home;
  const std::vector<std::pair<std::string, int>> cases = {{"R", 0xFF0000},
                                                          {"#123456", 0x123456},
                                                          {"#8000000f", 0xC0C0C0},
                                                          {"#8000000F", 0xC0C0C0},
                                                          {"#80000008", 0},
                                                          {"-2147483640", 0},
                                                          {"#80000005", static_cast<int>(0x80000005u)},
                                                          {"255", 255},
                                                          {"", 0x0BAD},
                                                          {"?", 0x0BAD}};
  std::string file = "[T]\r\n";
  for (size_t i = 0; i < cases.size(); ++i) file += "k" + std::to_string(i) + "=" + cases[i].first + "\r\n";
  auto db = Reader(home, file);
  ASSERT_TRUE(db->SelectSection("T"));
  for (size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(db->GetColour("k" + std::to_string(i), 0x0BAD), cases[i].second) << cases[i].first;
}

// Leading blanks and trailing text are tolerated: 7x gives 7. Only text without a number at its
// start falls back to -1.5.
TEST(DbRead, GetDoubleTable) {
  TempHome home;
  const std::vector<std::pair<std::string, double>> cases = {
      {"2", 2.0}, {"0.1", 0.1}, {"1.23457e+06", 1234570.0}, {"-0.25", -0.25}, {" 3.5", 3.5}, {"abc", -1.5},
      {"", -1.5}, {"7x", 7.0}};
  std::string file = "[T]\r\n";
  for (size_t i = 0; i < cases.size(); ++i) file += "k" + std::to_string(i) + "=" + cases[i].first + "\r\n";
  auto db = Reader(home, file);
  ASSERT_TRUE(db->SelectSection("T"));
  for (size_t i = 0; i < cases.size(); ++i)
    EXPECT_DOUBLE_EQ(db->GetDouble("k" + std::to_string(i), -1.5), cases[i].second) << cases[i].first;
}

// Generated: whatever text a value holds, GetDouble gives the very double
// that sscanf's "%lf" reads from it (or the default where that reads none).
TEST(DbRead, GetDoubleReadsWhatScanfReads) {
  // A fixed seed makes the run repeatable, and the failure message names the seed and the case.
  constexpr unsigned kSeed = 4711;
  constexpr int kCases = 800;
  std::mt19937 random(kSeed);
  const char* const odd[] = {" 1.5",  "+2",       "0x1p3", "1e",   "1.",  ".5",  "inf",   "-nan",    "1e999", "1e-400",
                             "12abc", "4.9e-324", "-0",    "1E+2", "1e+", "--1", "0.000", "2.5e-3x", "\t7"};
  // The case number picks the spelling: an integer, 17 digits, six digits, a short exponent form,
  // or the shortest text that reads back exactly. The power of ten lies between -30 and 30, so
  // plain and exponent forms both occur.
  auto number = [&random](int i) -> std::string {
    std::uniform_real_distribution<double> scale(-30, 30);
    const double d = std::pow(10.0, scale(random)) * (random() % 2 ? -1 : 1);
    char text[64];
    switch (i % 5) {
      case 0: return std::to_string(static_cast<int>(random()));
      case 1: std::snprintf(text, sizeof text, "%.17g", d); break;
      case 2: std::snprintf(text, sizeof text, "%g", d); break;
      case 3: std::snprintf(text, sizeof text, "%.3e", d); break;
      default: {
        // std::to_chars adds no terminating zero, so one byte of the buffer is kept back for it.
        const auto done = std::to_chars(text, text + sizeof text - 1, d);
        *done.ptr = '\0';
      }
    }
    return text;
  };
  std::vector<std::string> texts;
  // About one text in eight comes from the odd list, which holds signs, infinities, hex floats,
  // broken exponents and values out of range; the rest are generated.
  for (int i = 0; i < kCases; ++i)
    texts.push_back(random() % 8 == 0 ? std::string(odd[random() % std::size(odd)]) : number(i));
  TempHome home;
  std::string file = "[T]\r\n";
  for (size_t i = 0; i < texts.size(); ++i) file += "k" + std::to_string(i) + "=" + texts[i] + "\r\n";
  auto db = Reader(home, file);
  ASSERT_TRUE(db->SelectSection("T"));
  for (size_t i = 0; i < texts.size(); ++i) {
    double want = -1.5;
    // Anything but one converted value means that no number was read, and the default of GetDouble
    // is then expected.
    if (std::sscanf(texts[i].c_str(), "%lf", &want) != 1) want = -1.5;
    const double got = db->GetDouble("k" + std::to_string(i), -1.5);
    // Comparing bytes tells -0 from 0, which == would not. Two NaNs are accepted whatever their
    // bits, as NaN has many patterns and equals none of them.
    ASSERT_EQ(std::memcmp(&got, &want, sizeof got) == 0 || (std::isnan(got) && std::isnan(want)), true)
        << "seed " << kSeed << " case " << i << ": \"" << texts[i] << "\" gave " << got << ", sscanf " << want;
  }
}

// An escape needs exactly three digits, so &#65; stays as text. The number is reduced to a byte:
// 300 - 256 = 44, which is the comma. A leading quote is dropped, and a closing one only together
// with it; quotes further inside remain. If nothing is left after that, the default is returned.
TEST(DbRead, EscapesAndQuotes) {
  TempHome home;
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"&#065;", "A"},  {"&#65;", "&#65;"}, {"&amp;", "&amp;"}, {"a&#010;b&#009;c", "a\nb\tc"},
      {"&#300;", ","},  {"&#", "&#"},       {"\"abc\"", "abc"}, {"\"ab\"c\"", "ab\"c"},
      {"ab\"", "ab\""}, {"a\"b", "a\"b"},   {"\"", "dflt"},     {"\"\"", "dflt"},
      {"\"x", "x"},     {"", "dflt"}};
  std::string file = "[T]\r\n";
  for (size_t i = 0; i < cases.size(); ++i) file += "k" + std::to_string(i) + "=" + cases[i].first + "\r\n";
  auto db = Reader(home, file);
  ASSERT_TRUE(db->SelectSection("T"));
  for (size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(db->GetStringDefault("k" + std::to_string(i), "dflt"), cases[i].second) << cases[i].first;
}

// Selecting the name that is already current moves on to the next section of that name, in either
// case of letters, and after the last one starts again at the top. The order of the calls
// therefore decides which v is read. The return to the top shows in the debug log, hence the
// logging.
TEST(DbRead, DuplicateSectionsWalkInFileOrderThenRewind) {
  TempHome home;
  DebugLogOn debug;
  auto db = Reader(home, "[S]\r\nv=1\r\n[s]\r\nv=2\r\n[T]\r\nv=3\r\n");
  ASSERT_TRUE(db->SelectSection("S"));
  EXPECT_EQ(db->GetInt("v", 0), 1);
  ASSERT_TRUE(db->SelectSection("S"));
  EXPECT_EQ(db->GetInt("v", 0), 2);
  ASSERT_TRUE(db->SelectSection("S"));
  EXPECT_EQ(db->GetInt("v", 0), 1);
  EXPECT_NE(DebugLogText().find("DB: rewind looking for section S\r\n"), std::string::npos);
}

// Page10 stands first, so a comparison of the beginning alone would stop at the wrong header when
// page1 is asked for. Selecting Page10 afterwards has to go back to the top.
TEST(DbRead, SectionNamesMatchWholeNameAnyCase) {
  TempHome home;
  auto db = Reader(home, "[Page10]\r\na=10\r\n[PAGE1]\r\na=1\r\n[Last]\r\n");
  ASSERT_TRUE(db->SelectSection("page1"));
  EXPECT_EQ(db->GetInt("a", 0), 1);
  ASSERT_TRUE(db->SelectSectionN("Page", 10));
  EXPECT_EQ(db->GetInt("a", 0), 10);
  // A header with no line after it is no section.
  EXPECT_FALSE(db->SelectSection("Last"));
  EXPECT_FALSE(db->SelectSection("Nowhere"));
  // After a failed selection nothing remains selected: a is not found although both page sections
  // hold one.
  EXPECT_EQ(db->GetInt("a", -1), -1);
}

TEST(DbRead, HeadersAsTheSearchSeesThem) {
  // Whatever follows "]" is no part of the name; a line with several "]"
  // holds one name for each; a name longer than 31 is cut and then matches
  // no longer header; a "[" inside a line starts no header.
  TempHome home;
  // The 40 letter name is cut to 31 before the search. It then fails to match the 40 letter
  // header, where v is 3, and finds the 31 letter one with 4.
  const std::string longName(40, 'n');
  auto db = Reader(home, "a=[C]\r\n[A] note\r\nv=1\r\n[B]x]\r\nv=2\r\n[" + longName +
                             "]\r\nv=3\r\n"
                             "[" +
                             longName.substr(0, 31) + "]\r\nv=4\r\n");
  struct Case {
    std::string name;
    int value;  // 0: not found
  };
  const Case cases[] = {{"a", 1}, {"B", 2}, {"b]X", 2}, {"C", 0}, {longName, 4}, {"A note", 0}, {"", 0}};
  for (const Case& c : cases) {
    // The empty name is left out because it selects the lines above the first header, which
    // KeysStayInsideTheirSection checks.
    if (c.name.empty()) continue;
    EXPECT_EQ(db->SelectSection(c.name), c.value != 0) << c.name;
    // For names that are not found the value in the table and the default are both 0, so this also
    // shows that no earlier section is still being read.
    EXPECT_EQ(db->GetInt("v", 0), c.value) << c.name;
  }
  // From the middle of the file a selection looks forward first.
  ASSERT_TRUE(db->SelectSection("B"));
  // A lies before B, so the forward search finds nothing and has to carry on from the top.
  ASSERT_TRUE(db->SelectSection("A"));
  EXPECT_EQ(db->GetInt("v", 0), 1);
}

// Before a selection, the lines above the first header are read; the empty name goes back to them
// later. A lookup stops at the next header, so y of section B is not seen from A.
TEST(DbRead, KeysStayInsideTheirSection) {
  TempHome home;
  auto db = Reader(home, "top=5\r\n[A]\r\nx=1\r\n[B]\r\ny=2\r\n");
  EXPECT_EQ(db->GetInt("top", 0), 5);
  ASSERT_TRUE(db->SelectSection("A"));
  EXPECT_EQ(db->GetInt("y", -1), -1);
  EXPECT_EQ(db->GetInt("top", -1), -1);
  EXPECT_EQ(db->GetInt("X", -1), -1);  // keys match with case
  ASSERT_TRUE(db->SelectSection(""));
  EXPECT_EQ(db->GetInt("top", 0), 5);
  // A section that is not there reads as empty, not as the lines at the top.
  EXPECT_FALSE(db->SelectSection("Missing"));
  EXPECT_EQ(db->GetInt("top", -1), -1);
}

// An empty header on the first line does not hide the lines under it: they count as the top of the
// file, both on opening and after selecting the empty name.
TEST(DbRead, LeadingEmptyHeaderIsSkipped) {
  TempHome home;
  auto db = Reader(home, "[]\r\n\r\nk=1\r\n[A]\r\nx=2\r\n");
  EXPECT_EQ(db->GetInt("k", 0), 1);
  ASSERT_TRUE(db->SelectSection("A"));
  EXPECT_EQ(db->GetInt("x", 0), 2);
  ASSERT_TRUE(db->SelectSection(""));
  EXPECT_EQ(db->GetInt("k", 0), 1);
}

// A key in the file matches only with its full prefix. Without one, name does not match the end of
// U3_name, and U4 does not match U3.
TEST(DbRead, PrefixSelectsKeys) {
  TempHome home;
  {
    Db db("u.ini", Direction::Save);
    db.SelectSection("Users");
    db.SetKeyPrefix("U3");
    db.PutString("name", "eve");
  }
  EXPECT_EQ(home.read("u.ini"), "[Users]\r\nU3_name=eve\r\n");
  Db db("u.ini", Direction::Load);
  ASSERT_TRUE(db.SelectSection("Users"));
  EXPECT_EQ(db.GetString("name"), "");
  db.SetKeyPrefixN("U", 4);
  EXPECT_EQ(db.GetString("name"), "");
  db.SetKeyPrefixN("U", 3);
  EXPECT_EQ(db.GetString("name"), "eve");
  // A new selection clears the prefix.
  ASSERT_TRUE(db.SelectSection("Users"));
  EXPECT_EQ(db.GetString("name"), "");
}

// Doubled breaks leave blank lines between the entries, and these must not end a section. B is
// selected before A, so the search backwards is tried with each kind of break as well.
TEST(DbRead, AnyLineBreaks) {
  const std::vector<std::string> breaks = {"\r\n", "\n", "\r", "\r\n\r\n", "\n\r"};
  for (const auto& br : breaks) {
    TempHome home;
    auto db = Reader(home, "[A]" + br + "a=1" + br + br + "b=two" + br + "[B]" + br + "c=3" + br);
    ASSERT_TRUE(db->SelectSection("B"));
    EXPECT_EQ(db->GetInt("c", 0), 3);
    ASSERT_TRUE(db->SelectSection("A"));
    EXPECT_EQ(db->GetInt("a", 0), 1);
    EXPECT_EQ(db->GetString("b"), "two");
  }
}

// Bytes of 128 and above come back as single bytes, without any conversion to UTF-8. The escape
// &#176; gives the same byte, 0xb0, as the degree sign stored directly in the title.
TEST(DbRead, FileFromTheWindowsProgram) {
  TempHome home;
  const std::string bytes =
      "[QEL]\r\nVersion=1.168\r\nTitle=Caf\xe9 \xb0"
      "C \x80\xff\r\n"
      "[Ins0]\r\ntype=Meter\r\nCaption=Temp &#176;\r\nColour=g\r\nBack=#8000000f\r\n"
      "Scale=0.5\r\nOn=1\r\n[Page1]\r\nName=Boiler room\r\n";
  auto db = Reader(home, bytes);
  ASSERT_FALSE(db->OpenFailed());
  ASSERT_TRUE(db->SelectSection("QEL"));
  EXPECT_DOUBLE_EQ(db->GetDouble("Version", 0), 1.168);
  EXPECT_EQ(db->GetString("Title"),
            "Caf\xe9 \xb0"
            "C \x80\xff");
  ASSERT_TRUE(db->SelectSectionN("Ins", 0));
  EXPECT_EQ(db->GetString("type"), "Meter");
  EXPECT_EQ(db->GetString("Caption"), "Temp \xb0");
  EXPECT_EQ(db->GetColour("Colour", 1), 0x808080);
  EXPECT_EQ(db->GetColour("Back", 1), 0xC0C0C0);
  EXPECT_DOUBLE_EQ(db->GetDouble("Scale", 0), 0.5);
  EXPECT_TRUE(db->GetBool("On", false));
  ASSERT_TRUE(db->SelectSectionN("Page", 1));
  EXPECT_EQ(db->GetString("Name"), "Boiler room");
}

// Each file breaks off at an awkward place: after a key, after =, inside a quoted text or inside
// an escape. What is there is still used: an open quote gives its text and an unfinished escape
// stays as written. The key abc must not match ab at the very end of the file.
TEST(DbRead, NothingIsReadPastTheEnd) {
  struct Case {
    std::string file, key, expected;
  };
  const std::vector<Case> cases = {{"[S]\r\na=hello", "a", "hello"},    {"[S]\r\na=\"quoted\"", "a", "quoted"},
                                   {"[S]\r\na=\"open", "a", "open"},    {"[S]\r\na=", "a", "dflt"},
                                   {"[S]\r\na", "a", "dflt"},           {"[S]\r\nab", "abc", "dflt"},
                                   {"[S]\r\nx=1\r\nkey=v", "key", "v"}, {"[S]\r\na=&#06", "a", "&#06"},
                                   {"[S]\r\na=&#065;", "a", "A"}};
  for (const auto& c : cases) {
    TempHome home;
    // A copy of exactly the file's size, so a read past the end is caught.
    auto db = Reader(home, c.file);
    ASSERT_TRUE(db->SelectSection("S")) << c.file;
    EXPECT_EQ(db->GetStringDefault(c.key, "dflt"), c.expected) << c.file;
    // A key that does not exist sends the search through to the last byte, whatever that byte is.
    EXPECT_EQ(db->GetStringDefault("missing", "dflt"), "dflt") << c.file;
  }
}

// An empty file counts as one that could not be opened, just like a missing one. WriteOk still
// holds after the failed load, since nothing was to be written.
TEST(DbRead, MissingOrEmptyFileGivesDefaults) {
  TempHome home;
  {
    Db db("none.ini", Direction::Load);
    EXPECT_TRUE(db.OpenFailed());
    EXPECT_TRUE(db.WriteOk());
    EXPECT_FALSE(db.SelectSection("A"));
    EXPECT_EQ(db.GetInt("k", 4), 4);
  }
  auto db = Reader(home, "");
  EXPECT_TRUE(db->OpenFailed());
  EXPECT_EQ(db->GetStringDefault("k", "d"), "d");
}

TEST(DbRead, InOrderReadsStayInTheForwardWindow) {
  TempHome home;
  DebugLogOn debug;
  std::string file = "[A]\r\n";
  for (int i = 0; i < 50; ++i) file += "k" + std::to_string(i) + "=" + std::to_string(i) + "\r\n";
  file += "[B]\r\nz=1\r\n";
  auto db = Reader(home, file);
  ASSERT_TRUE(db->SelectSection("A"));
  // The step is mostly one key but sometimes three, giving 0, 1, 2, 3, 6, 7 and so on. Skipping
  // two keys stays well inside the window of ten lines, so the log must remain empty.
  for (int i = 0; i < 50; i += (i % 7 == 3) ? 3 : 1) EXPECT_EQ(db->GetInt("k" + std::to_string(i), -1), i);
  EXPECT_EQ(DebugLogText(), "");

  // Back to an earlier key: the window misses, the section search finds it.
  EXPECT_EQ(db->GetInt("k2", -1), 2);
  // Lies directly after k2, where the last lookup ended, so the window finds it and no line about
  // k3 is logged.
  EXPECT_EQ(db->GetInt("k3", -1), 3);
  EXPECT_EQ(db->GetInt("nope", -1), -1);
  const std::string log = DebugLogText();
  EXPECT_NE(log.find("DB: failed to find key k2 looking forward 10 lines\r\n"), std::string::npos);
  EXPECT_EQ(log.find("DB: failed to find key k3"), std::string::npos);
  EXPECT_NE(log.find("DB: failed to find key nope looking forward 10 lines\r\n"), std::string::npos);
  EXPECT_NE(log.find("DB: failed to find key nope from start of file\r\n"), std::string::npos);
  EXPECT_EQ(db->GetInt("k0", -1), 0);  // after a miss the search starts at the section
}

// The lengths go from 256 to 20000 bytes, and the line break in the middle makes the stored text
// longer than the value, as it becomes an escape. The short keys on both sides show that the long
// line disturbs neither neighbour.
TEST(DbRoundTrip, LongValueIsReadWhole) {
  TempHome home;
  for (size_t size : {256u, 1000u, 8192u, 20000u}) {
    std::string value;
    for (size_t i = 0; i < size; ++i) value += static_cast<char>('a' + i % 26);
    value[size / 2] = '\n';
    {
      Db db("long.ini", Direction::Save);
      db.SelectSection("L");
      db.PutString("before", "1");
      db.PutString("v", value);
      db.PutString("after", "2");
    }
    Db db("long.ini", Direction::Load);
    ASSERT_TRUE(db.SelectSection("L"));
    EXPECT_EQ(db.GetString("before"), "1");
    EXPECT_EQ(db.GetString("v"), value) << size;
    EXPECT_EQ(db.GetString("after"), "2");
  }
}

// The file that was there before a save becomes the one with the tilde, replacing an older backup.
TEST(DbSave, KeepsPreviousVersionAsTilde) {
  TempHome home;
  home.write("configs/x.qel", "old\r\n");
  {
    Db db("configs\\x.qel", Direction::Save);
    db.PutInt("v", 1);
  }
  EXPECT_EQ(home.read("configs/x.qel"), "v=1\r\n");
  EXPECT_EQ(home.read("configs/x.qel~"), "old\r\n");
  {
    Db db("configs\\x.qel", Direction::Save);
    db.PutInt("v", 2);
    // The save can be finished and checked before the object goes.
    EXPECT_TRUE(db.Flush(true));
    EXPECT_TRUE(db.WriteOk());
    EXPECT_EQ(home.read("configs/x.qel"), "v=2\r\n");
    // A second flush succeeds without saving again. Were the file rotated once more here or on
    // destruction, the backup would hold v=2 instead of the v=1 expected below.
    EXPECT_TRUE(db.Flush(true));
  }
  EXPECT_EQ(home.read("configs/x.qel"), "v=2\r\n");
  EXPECT_EQ(home.read("configs/x.qel~"), "v=1\r\n");
  EXPECT_EQ(FolderNames(home.file("configs")), (std::set<std::string>{"x.qel", "x.qel~"}));
}

// Missing folders on the way are created. As there was no earlier file, no backup may appear.
TEST(DbSave, FirstSaveCreatesFoldersAndNoBackup) {
  TempHome home;
  {
    Db db("configs\\new\\deep\\y.qel", Direction::Save);
    ASSERT_FALSE(db.OpenFailed());
    db.PutInt("v", 1);
  }
  EXPECT_EQ(home.read("configs/new/deep/y.qel"), "v=1\r\n");
  EXPECT_EQ(FolderNames(home.file("configs/new/deep")), (std::set<std::string>{"y.qel"}));
}

// Forty keys make about 900 bytes and 5000 keys more than 120,000, so both go past the limit of
// 256 at different moments. In either case the file, its older backup and the folder's contents
// have to be as before.
TEST(DbSave, FailedWriteLeavesPreviousFileIntact) {
  // The close alone fails (all in the buffer), or an intermediate write does.
  for (int keys : {40, 5000}) {
    TempHome home;
    const std::string previous = "[S]\r\nv=previous\r\n";
    home.write("configs/x.qel", previous);
    home.write("configs/x.qel~", "older\r\n");
    {
      // Declared before the object that saves, so it is destroyed after it and the limit still
      // holds during the final close. The files of the earlier state are written above, outside
      // the limit.
      FileSizeLimit limit(256);
      Db db("configs\\x.qel", Direction::Save);
      ASSERT_FALSE(db.OpenFailed());
      db.SelectSection("S");
      for (int i = 0; i < keys; ++i) db.PutString("key" + std::to_string(i), "some value text");
      db.Flush(true);
      EXPECT_FALSE(db.WriteOk()) << keys;
    }
    EXPECT_EQ(home.read("configs/x.qel"), previous);
    EXPECT_EQ(home.read("configs/x.qel~"), "older\r\n");
    EXPECT_EQ(FolderNames(home.file("configs")), (std::set<std::string>{"x.qel", "x.qel~"}));
  }
}

// Here no flush is called, so the failure comes at the latest on destruction. About 500 bytes meet
// a limit of 64. The previous file must stay in place and no tilde copy of it may be left.
TEST(DbSave, FailedWriteLeavesNoBackupBehind) {
  TempHome home;
  home.write("configs/x.qel", "previous\r\n");
  {
    FileSizeLimit limit(64);
    Db db("configs\\x.qel", Direction::Save);
    for (int i = 0; i < 20; ++i) db.PutString("k" + std::to_string(i), std::string(20, 'x'));
  }
  EXPECT_EQ(home.read("configs/x.qel"), "previous\r\n");
  EXPECT_EQ(FolderNames(home.file("configs")), (std::set<std::string>{"x.qel"}));
}

// One path needs a folder where a file stands, the other a file where a folder stands. Writing to
// the object after the failed opening has to be harmless, and nothing on disk may change.
TEST(DbSave, UncreatableFileFailsToOpen) {
  TempHome home;
  home.write("configs/blocker", "a file, not a folder");
  home.write("configs/dir.qel/inside", "x");
  for (const char* path : {"configs\\blocker\\x.qel", "configs\\dir.qel"}) {
    Db db(path, Direction::Save);
    EXPECT_TRUE(db.OpenFailed()) << path;
    EXPECT_FALSE(db.WriteOk()) << path;
    db.SelectSection("S");
    db.PutInt("v", 1);
  }
  EXPECT_EQ(home.read("configs/blocker"), "a file, not a folder");
  EXPECT_EQ(FolderNames(home.file("configs")), (std::set<std::string>{"blocker", "dir.qel"}));
  EXPECT_EQ(FolderNames(home.file("configs/dir.qel")), (std::set<std::string>{"inside"}));
}

TEST(DbSave, ModeIsKeptOrPrivate) {
  TempHome home;
  // The mask is set by hand so that the mode of a new file does not depend on who runs the tests:
  // 0666 without 022 is 0644. It belongs to the process and is restored at the end.
  const mode_t oldMask = umask(022);
  home.write("qel.ini", "old\r\n");
  chmod(home.file("qel.ini").c_str(), 0600);
  home.write("shared.ini", "old\r\n");
  chmod(home.file("shared.ini").c_str(), 0640);
  for (const char* name : {"qel.ini", "shared.ini", "fresh.ini", "secret.ini"}) {
    Db db(name, Direction::Save);
    // Marked before the first value is written. For a new file this gives 0600 instead of the 0644
    // that fresh.ini gets.
    if (std::string(name) == "secret.ini") db.SetSecretFile();
    db.PutInt("v", 1);
  }
  EXPECT_EQ(ModeOf(home.file("qel.ini")), 0600u);
  // The backup keeps the mode of the file it came from, so the old contents become no more
  // readable than they were.
  EXPECT_EQ(ModeOf(home.file("qel.ini~")), 0600u);
  EXPECT_EQ(ModeOf(home.file("shared.ini")), 0640u);
  EXPECT_EQ(ModeOf(home.file("fresh.ini")), 0644u);
  EXPECT_EQ(ModeOf(home.file("secret.ini")), 0600u);
  // An existing file keeps its mode even when marked secret.
  {
    Db db("shared.ini", Direction::Save);
    db.SetSecretFile();
    db.PutInt("v", 2);
  }
  EXPECT_EQ(ModeOf(home.file("shared.ini")), 0640u);
  umask(oldMask);
}

// The save goes to the file the link points to, and the backup is put beside that file, not beside
// the link. Replacing the path itself would turn the link into a plain file.
TEST(DbSave, SavingThroughALinkKeepsTheLink) {
  TempHome home;
  home.write("real/settings.ini", "old\r\n");
  fs::create_symlink(home.file("real/settings.ini"), home.file("qel.ini"));
  {
    Db db("qel.ini", Direction::Save);
    db.PutInt("v", 1);
  }
  EXPECT_TRUE(fs::is_symlink(home.file("qel.ini")));
  EXPECT_EQ(home.read("real/settings.ini"), "v=1\r\n");
  EXPECT_EQ(home.read("real/settings.ini~"), "old\r\n");
}

// The messages run while a long load or save goes on, but never twice within
// 100 ms nor in the first 100 ms of the outermost open Db.
TEST(DbPump, RunsAtMostOnceATenthOfASecond) {
  using Clock = std::chrono::steady_clock;
  TempHome home;
  {
    Db db("big.qel", Direction::Save);
    db.SelectSection("Big");
    for (int i = 0; i < 3000; ++i) db.PutInt("k" + std::to_string(i), i);
  }
  // Static, so that the lambda below can reach it without a capture. It survives a repeated run in
  // the same process and is therefore cleared first.
  static std::vector<Clock::time_point> pumps;
  pumps.clear();
  // Installed after the big file has been written, so calls during that save are not counted.
  PumpServices().pump = [] { pumps.push_back(Clock::now()); };
  // Taken just before opening, so the measured time is at least as long as the file has been open
  // and the check for 100 ms cannot fail by rounding.
  const Clock::time_point opened = Clock::now();
  {
    Db db("big.qel", Direction::Load);
    ASSERT_TRUE(db.SelectSection("Big"));
    // Reads until the pump has run three times (30 s at most).
    const Clock::time_point deadline = opened + std::chrono::seconds(30);
    int sum = 0, reads = 0;
    // Each pass selects the section again and reads its 3000 keys in order; how many passes are
    // needed depends on the speed of the machine. The deadline only ends a run in which the pump
    // is not called.
    while (pumps.size() < 3 && Clock::now() < deadline) {
      ASSERT_TRUE(db.SelectSection("Big"));
      for (int i = 0; i < 3000; ++i) sum += db.GetInt("k" + std::to_string(i), 0) == i ? 1 : 0;
      reads += 3000;
    }
    // Every read must have given its own number, so running the pump in between did not disturb
    // the position in the file.
    EXPECT_EQ(sum, reads);
  }
  // Removed before the checks, so that later tests do not call it even if one of them fails.
  PumpServices().pump = nullptr;
  ASSERT_EQ(pumps.size(), 3u);
  EXPECT_GE(pumps[0] - opened, std::chrono::milliseconds(100));
  for (size_t i = 1; i < pumps.size(); ++i) EXPECT_GE(pumps[i] - pumps[i - 1], std::chrono::milliseconds(100)) << i;
}

TEST(DbRead, UntakenLinesAreTheOnesNoLookupFound) {
  TempHome home;
  // Headers (lines 1, 2, 7 and 10) and the blank lines 4 and 8 never count;
  // lines end in CR LF, a lone LF and a lone CR.
  auto db = Reader(home, "[]\r\n[A]\r\nx=1\r\n\r\nstray\ny=2\r[B]\r\n\r\nz=3\r\n[C]\r\nw=4");
  // Before any lookup each line that is neither header nor blank is listed, by its number in the
  // file counted from 1.
  EXPECT_EQ(db->UntakenLines(), (std::vector<int>{3, 5, 6, 9, 11}));
  db->SelectSection("A");
  EXPECT_EQ(db->GetInt("y", 0), 2);
  EXPECT_EQ(db->GetInt("x", 0), 1);
  EXPECT_EQ(db->GetInt("missing", 7), 7);
  db->SelectSection("b");
  db->SetKeyPrefix("");
  EXPECT_EQ(db->GetString("z"), "3");
  EXPECT_EQ(db->UntakenLines(), (std::vector<int>{5, 11}));
}

namespace {

// The three bytes are the UTF-8 byte order mark. Counted as text, they would keep [A] from
// starting its line, and the section would not be found. They must not be reported as an untaken
// line either.
TEST(DbRead, AByteOrderMarkIsNoPartOfTheFirstLine) {
  TempHome home;
  auto db = Reader(home, "\xEF\xBB\xBF[A]\r\nx=1\r\n");
  ASSERT_TRUE(db->SelectSection("A"));
  EXPECT_EQ(db->GetInt("x", 0), 1);
  EXPECT_TRUE(db->UntakenLines().empty());
  // With an empty header line after it as well.
  db = Reader(home, "\xEF\xBB\xBF[]\r\n[A]\r\nx=2\r\n");
  ASSERT_TRUE(db->SelectSection("A"));
  EXPECT_EQ(db->GetInt("x", 0), 2);
}

// A line before the first selection goes to the top without a header, while the first line after
// one brings the header with it, as a key would. CR and LF inside a line each become a blank,
// hence the two blanks in the expected text, so one line cannot turn into two.
TEST(DbWrite, LinesAsTheyStandGoUnderTheirSection) {
  TempHome home;
  {
    Db db("t.ini", Direction::Save);
    db.PutLine("; first");
    db.SelectSection("A");
    db.PutLine("kept=as it is");
    db.PutInt("x", 1);
    db.PutLine("line\r\nbreak");
  }
  EXPECT_EQ(home.read("t.ini"), "; first\r\n[A]\r\nkept=as it is\r\nx=1\r\nline  break\r\n");
}

// With SetKeepBackup the old file is replaced without being moved to the tilde name. The damaged
// contents therefore do not push out the whole copy, and the folder holds the same two names
// afterwards.
TEST(DbSave, TheBackupCanBeLeftAsItIs) {
  TempHome home;
  home.write("x.ini", "damaged");
  home.write("x.ini~", "whole\r\n");
  {
    Db db("x.ini", Direction::Save);
    db.SetKeepBackup();
    db.PutInt("v", 1);
    EXPECT_TRUE(db.Flush(true));
  }
  EXPECT_EQ(home.read("x.ini"), "v=1\r\n");
  EXPECT_EQ(home.read("x.ini~"), "whole\r\n");
  EXPECT_EQ(FolderNames(home.os()), (std::set<std::string>{"x.ini", "x.ini~"}));
}

}  // namespace
