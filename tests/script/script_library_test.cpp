// The built-in library through a fake host: each family of built-ins with
// its arguments, results, texts and failures.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "script/parser.h"
#include "script/script_builtins.h"
#include "script/script_fake_host.h"
#include <strings.h>
#include "base/text/datetime.h"

namespace {

// Instruments are records behind made-up handles.
ScriptGadget FakeGadget(int n) { return 0x10000 + 16 * n; }

// Stands in for the program around the scripts. A test fills the instruments, nodes and events
// before a run; the overrides answer from them and record what the script sent out. The records
// grow over all the runs of one test, so a test that counts them clears them first.
class LibraryHost : public FakeScriptHost {
 public:
  // The order is the order in which a search visits them, so tests that list matches depend on it.
  std::vector<ScriptInstrument> instruments;
  // Indexes count from 0, whereas scripts count nodes from 1.
  std::map<std::string, int> nodes;  // address or name -> index
  std::map<std::string, int> events;
  std::map<std::string, std::string> written;  // file -> whole content
  std::vector<std::string> comLines;
  std::vector<std::vector<std::string>> commands;
  std::vector<std::string> emails;
  std::vector<int> pages;
  // Copies of the shared answer cells, kept so that tests can check who still holds one. An entry
  // is null when the script did not ask for an answer.
  std::vector<AlarmAnswer> cells;
  // A negative value means that nobody answers, so a waiting script goes on until it is stopped.
  int answerAfterWaits = -1;  // set the last cell to answer at this wait
  int answer = 1;
  bool queueFull = false;
  double version = 1.168;

  // The text is recorded even when the queue is full, but the cell is not: a refused message gets
  // its 0 at once and nothing will answer it later.
  bool QueueAlarm(const std::string& text, const AlarmAnswer& cell) override {
    alarms.push_back(text);
    if (queueFull) {
      if (cell) *cell = 0;
      return false;
    }
    cells.push_back(cell);
    return true;
  }
  // Plays both the user and the stop button, without real time passing. With answerAfterWaits at
  // 3, the first two calls only count and the third writes the answer into the newest cell.
  void WaitStep(Parser& top, int ms) override {
    ++waits;
    if (answerAfterWaits >= 0 && waits >= answerAfterWaits && !cells.empty() && cells.back()) {
      *cells.back() = answer;
      // Returning here lets an answer win over a stop that would fall on the same wait.
      return;
    }
    // This stop is what ends a script whose wait is never answered; without it such a test would
    // hang.
    if (waits >= waitsBeforeStop) top.SetFlags(sfStop);
  }
  // Names compare without regard to case, so "BOILER" finds "Boiler". An unknown name gives -1,
  // because 0 is a valid index.
  int FindNode(const std::string& text) override {
    for (const auto& [key, index] : nodes)
      if (strcasecmp(key.c_str(), text.c_str()) == 0) return index;
    return -1;
  }
  int32_t PortRawMax(int node) override { return node == 2 ? 4095 : 1023; }
  uint32_t NodeIpAddress(int node) override { return node == 0 ? 0x0100007F : 0; }
  // The pointer goes into the vector, so it must not be kept across a change to `instruments`.
  const ScriptInstrument* Find(ScriptGadget g) const {
    for (const auto& r : instruments)
      if (r.handle == g) return &r;
    return nullptr;
  }
  // The record is copied out, and `out` stays untouched when the handle is unknown.
  bool Instrument(Parser&, ScriptGadget g, ScriptInstrument& out) override {
    const ScriptInstrument* r = Find(g);
    if (!r) return false;
    out = *r;
    return true;
  }
  // Two ports per channel, so a wrong or missing offset reads a different point and shows up in
  // the owner test.
  int ChannelOffset(Parser&, ScriptGadget, int channel) override { return 2 * channel; }
  // The walk starts behind `after`, or at the beginning when it is 0. False means only that
  // `after` is no longer there; reaching the end without a match is still true, and the caller has
  // to tell the two apart.
  bool ForEachInstrument(Parser&, ScriptGadget after,
                         const std::function<bool(const ScriptInstrument&)>& visit) override {
    size_t i = 0;
    if (after) {
      while (i < instruments.size() && instruments[i].handle != after) ++i;
      if (i == instruments.size()) return false;
      ++i;
    }
    for (; i < instruments.size(); ++i)
      if (visit(instruments[i])) break;
    return true;
  }
  bool SetInstrumentCaption(Parser&, ScriptGadget g, const std::string& caption) override {
    for (auto& r : instruments)
      if (r.handle == g) {
        r.caption = caption;
        return true;
      }
    return false;
  }
  // A known instrument of another kind succeeds with an empty text, which differs from the failure
  // for an unknown handle.
  bool ComboSelectionText(Parser&, ScriptGadget g, std::string& text) override {
    const ScriptInstrument* r = Find(g);
    if (!r) return false;
    text = r->kind == 27 ? "Item two" : "";
    return true;
  }
  bool ShowPage(Parser&, int page) override {
    pages.push_back(page);
    return true;
  }
  // States are 0 or 1 in these tests, so an unknown event needs the separate value -1.
  int EventState(const std::string& id) override {
    auto it = events.find(id);
    return it == events.end() ? -1 : it->second;
  }
  bool QueueEmail(const std::string& body, const std::string& subject, const std::string& from,
                  const std::string& to) override {
    emails.push_back(body + "|" + subject + "|" + from + "|" + to);
    return true;
  }
  bool SendToSerialPort(int com, const std::string& text) override {
    comLines.push_back(std::to_string(com) + ":" + text);
    return true;
  }
  // The line is recorded whatever the answer. Ids from 100 on give -1, so a test can see that the
  // host's code reaches the script unchanged.
  int SendCrestron(bool knob, int id, double value) override {
    comLines.push_back((knob ? "KNOB" : "SNSR") + std::to_string(id) + "=" + std::to_string(value));
    return id < 100 ? 0 : -1;
  }
  bool RunCommand(const std::vector<std::string>& argv) override {
    commands.push_back(argv);
    return true;
  }
  // Appending here and replacing in WriteWholeFile let one map show whether a built-in adds to a
  // file or overwrites it.
  bool AppendToFile(const std::string& name, const std::string& text) override {
    written[name] += text;
    return true;
  }
  bool WriteWholeFile(const std::string& name, const std::string& text) override {
    written[name] = text;
    return true;
  }
  // A fixed time for the stamps in log files. It is a different moment from the one get_date()
  // reports.
  double ClockTime() override { return EncodeDateTime(2024, 3, 7, 8, 9, 10); }
  double VersionNumber() override { return version; }
};

// Keeps one host per test and builds a new Parser for each script, so points, files and records
// carry over between scripts of a test while script variables do not.
class ScriptLibrary : public ::testing::Test {
 protected:
  // The installed set is shared by the whole test program, so TearDown has to take it away again
  // or later tests would see these built-ins.
  void SetUp() override { InstallProgramScriptBuiltins(); }
  void TearDown() override { InstallScriptBuiltins(nullptr); }

  // Runs the text once as a scaling script; the result and the first error.
  ScriptOutcome Embedded(const std::string& text, ScriptGadget owner = 0, int channel = 0) {
    host.files["t.qsa"] = text;
    // Clearing comes first because the alarms are searched below; a report left by an earlier run
    // would be taken for this one's.
    host.alarms.clear();
    Parser parser(&host);
    // The owner is set before loading, so it is in place when the script runs.
    parser.SetOwner(nullptr, owner);
    parser.Load("t.qsa", smEmbedded);
    ScriptOutcome out;
    out.result = parser.Run(channel);
    // Script errors and the texts of alarm() or mbox() arrive in the same list. The prefix with
    // the script's name picks out the errors; the first is kept and the others are just counted.
    for (const std::string& a : host.alarms)
      if (a.rfind("Script t.qsa\n", 0) == 0) {
        if (out.error.empty()) out.error = ReportMessage(a);
        ++out.reports;
      }
    return out;
  }
  // Drops the error text, so a test of a failing expression should use Error() instead.
  double Value(const std::string& expression) { return Embedded("result=" + expression + ";").result; }
  std::string Error(const std::string& text) { return Embedded(text).error; }
  // Runs the text as a control script; gives the console lines.
  std::vector<std::string> Window(const std::string& text) {
    host.files["t.qcs"] = text;
    // Printed lines and error reports both end up here; an error line starts with "!", which is
    // how the tests below recognise a failure.
    host.prints.clear();
    Parser parser(&host);
    parser.Load("t.qcs", smWindow);
    parser.Execute();
    return host.prints;
  }
  std::string Printed(const std::string& args) {
    const auto lines = Window("print(" + args + ");");
    // The marker makes a script that printed nothing differ from one that printed an empty line.
    // Later lines are ignored.
    return lines.empty() ? "<none>" : lines[0];
  }

  LibraryHost host;
};

// Angles are in degrees, since sin(30) is 0.5. int() cuts towards zero and then wraps to 32 bits,
// so 4294967297 becomes 1; fraction() keeps the sign.
TEST_F(ScriptLibrary, Mathematics) {
  struct Case {
    const char* expression;
    double value;
  } cases[] = {
      {"abs(-2.5)", 2.5},       {"exp(0)", 1},     {"logn(M_E)", 1},       {"sin(30)", 0.5},
      {"sin(90)", 1},           {"int(-2.7)", -2}, {"int(4294967297)", 1}, {"fraction(-2.5)", -0.5},
      {"fraction(3.25)", 0.25}, {"rand(1)", 0},    {"rand(0)", 0},
  };
  for (const Case& c : cases) EXPECT_NEAR(Value(c.expression), c.value, 1e-12) << c.expression;
  for (int i = 0; i < 20; ++i) {
    const double r = Value("rand()");
    // Without an argument the range is 0 to 999 in whole numbers; with one, the argument itself is
    // excluded.
    EXPECT_TRUE(r >= 0 && r < 1000 && r == std::trunc(r)) << r;
    const double s = Value("rand(7)");
    EXPECT_TRUE(s >= 0 && s < 7) << s;
  }
  EXPECT_EQ(Error("result=logn(-1);"), "Invalid numeric result");
}

TEST_F(ScriptLibrary, TimeAndDates) {
  // The fake clock: 45000.5 is 15 March 2023 12:00:00, a Wednesday.
  EXPECT_EQ(Value("get_date()"), 45000.5);
  EXPECT_EQ(Value("get_time()"), 1200000);
  // Milliseconds since midnight: 12 hours times 3600 seconds times 1000.
  EXPECT_EQ(Value("get_ms()"), 43200000);
  EXPECT_EQ(Value("get_day()"), 3);
  EXPECT_EQ(Value("get_day()==WED"), 1);
  EXPECT_EQ(Value("get_month_day()"), 15);
  EXPECT_EQ(Value("get_month()"), 3);
  EXPECT_EQ(Value("get_year()"), 2023);
  EXPECT_DOUBLE_EQ(Value("convert_date(\"25/12/2023 10:30:15\")"), EncodeDateTime(2023, 12, 25, 10, 30, 15));
  // The day comes before the month, a two-digit 24 means 2024, and missing seconds count as 0.
  EXPECT_DOUBLE_EQ(Value("convert_date(\"1/2/24 7:05\")"), EncodeDateTime(2024, 2, 1, 7, 5, 0));
  EXPECT_DOUBLE_EQ(Value("convert_date(\"1/2/2024\")"), EncodeDateTime(2024, 2, 1));
  // Day, month and hour are checked against the calendar and the clock, so 31 February is refused
  // and not carried into March.
  for (const char* bad : {"", "31/2/2024 00:00:00", "1/13/2024", "noon", "1/2/2024 25:00:00"})
    EXPECT_EQ(Error(std::string("result=convert_date(\"") + bad + "\");"),
              "Error in time format \"DD/MM/YY HH:MM:SS\" required")
        << bad;
}

// A key is node index, port index and kind of point. Scripts count nodes and ports from 1, so
// get_input(3, 2) reads {2, 1, 0}. Quiet or missing readings turn into -1, but QEL variables skip
// that test, because any 32-bit value may be a genuine one.
TEST_F(ScriptLibrary, PointReadsAndWrites) {
  host.nodes = {{"10.0.0.5", 4}, {"Boiler", 7}};
  host.points[{2, 1, 0}] = 321;  // node 3, port 2, analogue in
  host.points[{4, 0, 1}] = 11;   // the Fieldhub at 10.0.0.5, output 1
  host.points[{7, 4, 3}] = 1;    // Boiler, switch 5
  host.points[{0, 0, 6}] = -5;   // QEL variable 1: any value is a value
  host.points[{0, 9, 6}] = 77;
  host.points[{0, 2, 6}] = ScriptNoValue;  // as an integer, the code of no value
  host.points[{0, 3, 6}] = INT32_MIN;
  host.points[{0, 4, 6}] = 177631232;  // bit 27 set
  host.points[{1, 0, 2}] = ScriptNoValue;
  host.points[{1, 1, 2}] = 300 | ScriptStaleFlag;  // a node that went quiet
  struct Case {
    const char* expression;
    double value;
  } cases[] = {
      {"get_input(3, 2)", 321},         {"get_input(\"3\", 2)", 321}, {"get_output(\"10.0.0.5\", 1)", 11},
      {"get_switch(\"BOILER\", 5)", 1}, {"get_qelvar(10)", 77},       {"get_qelvar(1)", -5},
      {"get_qelvar(3)", 268435455},     {"get_qelvar(4)", INT32_MIN}, {"get_qelvar(5)", 177631232},
      {"get_qelvar(12000)", -1},        {"get_state(2, 2)", -1},      {"get_state(2, 1)", -1},
      {"get_binary(1, 1)", -1},         {"get_FSD(3)", 4095},         {"get_FSD(\"boiler\")", 1023},
      {"get_box_ip(1)", 0x0100007F},    {"get_box_ip(101)", 0},       {"get_channel()", 0},
  };
  // A number in quotes works as a node number, hence the same 321 for 3 and "3". get_box_ip(101)
  // answers 0 where get_input(101, 1) is an error.
  for (const Case& c : cases) EXPECT_EQ(Value(c.expression), c.value) << c.expression;

  EXPECT_EQ(Value("set_qelvar(10001, 5)"), 1);
  // Variable 10001 lands at index 10000, by the same shift of one.
  EXPECT_EQ((host.points[{0, 10000, 6}]), 5);
  EXPECT_EQ(Value("set_output(\"boiler\", 2, 2.9)"), 1);
  // Values are cut towards zero before they are stored: 2.9 becomes 2, and -3.5 below becomes -3.
  EXPECT_EQ((host.points[{7, 1, 1}]), 2);
  EXPECT_EQ(Value("set_node_qelvar(1, 16, -3.5)"), 1);
  EXPECT_EQ((host.points[{0, 15, 5}]), -3);
  for (const char* w : {"set_input", "set_state", "set_switch", "set_binary"}) {
    // Emptied for each setter so that a size of 1 proves it wrote a single point.
    host.points.clear();
    EXPECT_EQ(Value(std::string(w) + "(2, 3, 9)"), 1) << w;
    EXPECT_EQ(host.points.size(), 1u) << w;
  }

  EXPECT_EQ(Error("result=get_input(\"Nobody\", 1);"), "bad node identifier");
  EXPECT_EQ(Error("result=get_input(101, 1);"), "bad node identifier");
  EXPECT_EQ(Error("result=get_input(3);"), "Bad syntax");
}

// The owner sits at node index 3, port index 5. The input_ functions use ports as stored, counted
// from 0, so input_abs(5) and get_input(4, 6) mean the same point.
TEST_F(ScriptLibrary, OwnerAndChannel) {
  host.instruments.push_back({FakeGadget(1), 2, 14, 3, 5, 0, 12.5, "Flow", "l/s", "north"});
  host.points[{3, 5, 0}] = 100;
  host.points[{3, 7, 0}] = 300;  // channel 1 of the owner: offset 2
  host.points[{3, 9, 0}] = 500;
  host.points[{3, 2, 0}] = 20;
  EXPECT_EQ(Embedded("result=input_abs(5);", FakeGadget(1)).result, 100);
  EXPECT_EQ(Embedded("result=input_rel(0);", FakeGadget(1)).result, 100);
  // Relative to the owner's port: 5 plus 2 is port index 7.
  EXPECT_EQ(Embedded("result=input_rel(2);", FakeGadget(1)).result, 300);
  EXPECT_EQ(Embedded("result=input_rel(0);", FakeGadget(1), 1).result, 300);
  // The channel shifts get_input() too when there is an owner: index 5 plus 2 times 2 is 9, which
  // holds 500.
  EXPECT_EQ(Embedded("result=get_input(4, 6);", FakeGadget(1), 2).result, 500);
  EXPECT_EQ(Embedded("result=get_channel();", FakeGadget(1), 2).result, 2);
  EXPECT_EQ(Embedded("result=input_scaled();", FakeGadget(1)).result, 12.5);
  // The point at port index 2 holds 20, yet without an owner there is no node to read from, so the
  // answer is -1.
  EXPECT_EQ(Embedded("result=input_abs(2);").result, -1);
  EXPECT_EQ(Embedded("result=input_scaled();").result, 0);
  // Without an owner the channel adds nothing.
  EXPECT_EQ(Embedded("result=get_input(4, 6);", 0, 2).result, 100);
}

TEST_F(ScriptLibrary, InstrumentReads) {
  host.instruments = {
      {FakeGadget(1), 1, 14, 0, 0, 6, 1.5, "Tank level", "m", "south"},
      {FakeGadget(2), 2, 27, 4, 9, 1, 2.0, "Pump mode", "", ""},
  };
  // Scripts handle instruments as numbers, not as gadgets; the number is pasted into the script
  // text.
  const auto handle = [](int n) { return std::to_string(ScriptHandleOf(FakeGadget(n))); };
  struct Case {
    std::string expression;
    double value;
  } cases[] = {
      {"get_gadget_box()", 1},
      {"get_gadget_screen()", 1},
      {"get_gadget_screen(" + handle(2) + ")", 2},
      {"get_gadget_box(" + handle(2) + ")", 5},
      {"get_gadget_port(" + handle(2) + ")", 10},
      {"get_gadget_port_type(" + handle(2) + ")", 1},
      {"get_gadget_result(" + handle(2) + ")", 2},
      {"get_gadget_screen(12345)", 0},
      {"get_gadget_port_type(12345)", -1},
      {"get_gadget_result(12345)", -1},
  };
  // Without an argument these functions describe the owner. Box and port come back counted from 1,
  // so 4 and 9 read as 5 and 10, while the port type is passed on as stored.
  for (const Case& c : cases)
    EXPECT_EQ(Embedded("result=" + c.expression + ";", FakeGadget(1)).result, c.value) << c.expression;
  // Neither an owner nor a handle: the answer is 0, with no error.
  EXPECT_EQ(Embedded("result=get_gadget_box();").result, 0);

  const auto lines = Window(
      "char t[40]=\"old\"; char s[4];"
      "print(\"%d %s\", get_gadget_caption(t, " +
      handle(1) +
      "), t);"
      "print(\"%d %s\", get_gadget_units(t, " +
      handle(1) +
      "), t);"
      "print(\"%d %s\", get_gadget_remark(t, " +
      handle(1) +
      "), t);"
      "print(\"%d %s\", get_gadget_caption(s, " +
      handle(1) +
      "), s);"
      "print(\"%d %s\", get_gadget_caption(t, 99), t);"
      "print(\"%d\", get_gadget_caption(7, " +
      handle(1) +
      "));"
      "print(\"%d %s\", get_gadget_ComboSelectionText(t, " +
      handle(2) +
      "), t);"
      "print(\"%d\", get_gadget_ComboSelectionText(t, " +
      handle(1) +
      "));"
      "print(\"%d\", get_gadget_ComboSelectionText(t,));");
  // The call in each print fills the array before the next argument reads it, so the line shows
  // the new text. A failed call leaves the old text, hence "0 south", and a caption too long for
  // s[4] is cut to "Tan" but still counts as success.
  const std::vector<std::string> expected = {"1 Tank level", "1 m", "1 south", "1 Tan", "0 south", "0",
                                             "1 Item two",   "0",   "0"};
  EXPECT_EQ(lines, expected);
}

// Checks the filters first, then the search position that successive calls share.
TEST_F(ScriptLibrary, InstrumentSearch) {
  host.instruments = {
      {FakeGadget(1), 1, 14, 0, 0, 6, 1.5, "Tank level", "m", "south"},
      {FakeGadget(2), 1, 5, 1, 2, 0, 3.0, "Tank temp", "C", "north"},
      {FakeGadget(3), 2, 27, 4, 9, 1, 2.0, "Pump mode", "", ""},
      {FakeGadget(4), 3, 19, 0, 0, 6, 0.0, "Alarm lamp", "", "South wing"},
  };
  // PAGE, CAP, UNITS and REM are placeholders that run() replaces. The start call puts the search
  // back to the beginning, so every walk is complete.
  const std::string walk =
      "double rec[7]; get_instruments_start();"
      "while(get_instruments(PAGE, rec, CAP, UNITS, REM)) print(\"%d %d %d %d %d %s\", rec[0], rec[1], rec[2], rec[3], "
      "rec[4], rec[5]);"
      "print(\"end\");";
  auto run = [&](const std::string& page, const std::string& cap, const std::string& units, const std::string& rem) {
    std::string text = walk;
    auto put = [&](const std::string& key, const std::string& value) {
      // Replaces the first occurrence, so a filter value must not contain a placeholder that is
      // filled in later. A missing placeholder would make replace() throw.
      text.replace(text.find(key), key.size(), value);
    };
    put("PAGE", page);
    put("CAP", cap);
    put("UNITS", units);
    put("REM", rem);
    return Window(text);
  };
  // Page 0 stands for all pages, and the empty result line "end" shows that the loop stopped by
  // itself.
  EXPECT_EQ(run("0", "\"*\"", "\"*\"", "\"*\""),
            (std::vector<std::string>{"1 14 1 1 6 1.5", "1 5 2 3 0 3", "2 27 5 10 1 2", "3 19 1 1 6 0", "end"}));
  // An empty pattern and "**" both accept any text, including an empty one.
  EXPECT_EQ(run("1", "\"tank*\"", "\"\"", "\"**\""),
            (std::vector<std::string>{"1 14 1 1 6 1.5", "1 5 2 3 0 3", "end"}));
  EXPECT_EQ(run("0", "\"*\"", "\"*\"", "\"*south*\""),
            (std::vector<std::string>{"1 14 1 1 6 1.5", "3 19 1 1 6 0", "end"}));
  EXPECT_EQ(run("2", "\"*MODE\"", "\"\"", "\"\""), (std::vector<std::string>{"2 27 5 10 1 2", "end"}));
  // The caption matches, but the units pattern "x" does not; an instrument has to pass all the
  // filters.
  EXPECT_EQ(run("0", "\"Pump mode\"", "\"x\"", "\"\""), (std::vector<std::string>{"end"}));

  // The handle of the match, a caption set through it, and a second walk
  // that starts over after the end.
  const auto lines = Window(
      "double rec[7]; double n;"
      "get_instruments(2, rec, \"*\", \"*\", \"*\");"
      "print(\"%d\", get_gadget_box(rec[6]));"
      "print(\"%d\", set_instrument_caption(\"Pump state\"));"
      "print(\"%d\", get_instruments(0, rec, \"*\", \"*\", \"*\"));"
      "print(\"%d\", get_instruments(0, rec, \"*\", \"*\", \"*\"));"
      "while(get_instruments(0, rec, \"*\", \"*\", \"*\")) n++; print(\"%d\", n);"
      "double small[3]; print(\"%d\", get_instruments(0, small, \"*\", \"*\", \"*\"));"
      "print(\"%d\", set_instrument_caption());");
  // The sequence depends on the position: the first search stops at the pump, whose caption is
  // then changed, the next finds the lamp, and the one after finds nothing. That end resets the
  // search, so the loop counts all 4. An array of 3 is too small for the seven values and gives 0.
  EXPECT_EQ(lines, (std::vector<std::string>{"5", "1", "1", "0", "4", "0", "0"}));
  EXPECT_EQ(host.instruments[2].caption, "Pump state");

  // A position that is no longer valid clears the search; the next search
  // starts over. The position lives from run to run.
  host.files["t.qsa"] = "double rec[7]; result=get_instruments(0, rec, \"*\", \"*\", \"*\")*10+rec[1];";
  // One Parser serves all three runs, because a new one would start with a fresh position.
  Parser p(&host);
  p.Load("t.qsa", smEmbedded);
  EXPECT_EQ(p.Run(0), 10 + 14);
  // Removes the very instrument the search stopped at, so the host can no longer find its handle.
  host.instruments.erase(host.instruments.begin());
  EXPECT_EQ(p.Run(0), 14);  // 0, rec untouched
  EXPECT_EQ(p.Run(0), 10 + 5);
}

// A star at the front or the back leaves that end open; without one, the text has to match to its
// end, so "tank" refuses "tanks". Case does not matter.
TEST_F(ScriptLibrary, PatternMatch) {
  struct Case {
    const char* pattern;
    const char* text;
    bool match;
  } cases[] = {
      {"", "anything", true}, {"*", "", true},          {"**", "x", true},      {"*ank*", "Tank", true},
      {"*ANK", "tank", true}, {"*an", "tank", false},   {"ta*", "TANK", true},  {"an*", "tank", false},
      {"tank", "TANK", true}, {"tank", "tanks", false}, {"*x*", "tank", false},
  };
  for (const Case& c : cases) EXPECT_EQ(MatchScriptPattern(c.pattern, c.text), c.match) << c.pattern << " " << c.text;
}

// A text or a missing value under %d prints NaN within the given width, and a missing text prints
// as nothing. Numbers are cut to 32 bits, so 1e10 prints as 1410065408 and -1 under %u as
// 4294967295. %b writes binary.
TEST_F(ScriptLibrary, Formatter) {
  struct Case {
    const char* args;
    const char* line;
  } cases[] = {
      {"\"%d\", 2.9", "2"},
      {"\"%5.1f|\", 3.14159", "  3.1|"},
      {"\"%s\", 0.1", "0.1"},
      {"\"%d\", \"abc\"", "NaN"},
      {"\"%5d|\", \"abc\"", "  NaN|"},
      {"\"%d %d\", 1", "1 NaN"},
      {"\"[%s]\"", "[]"},
      {"\"%-4d|\", 7", "7   |"},
      {"\"%03d\", 7", "007"},
      {"\"%x %X %o %u\", 255, 255, 8, -1", "ff FF 10 4294967295"},
      {"\"%b %8b|\", 5, 6", "101      110|"},
      {"\"%c%c\", 72, 105", "Hi"},
      {"\"%e\", 1234.5", "1.234500e+03"},
      {"\"100%%\"", "100%"},
      {"\"%s-%s\", \"a\", \"b\"", "a-b"},
      {"\"%.2s\", \"abcdef\"", "ab"},
      {"\"%d\", 1e10", "1410065408"},
      {"\"tab\\there\"", "tab\there"},
      {"\"%s\", date_string(0)", "30/12/1899 00:00:00.0 "},
  };
  for (const Case& c : cases) EXPECT_EQ(Printed(c.args), c.line) << c.args;

  // A format and 15 values work; a 17th argument does not.
  std::string fifteen = "\"%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d\"";
  // The last digits of 1 to 15, so the expected line shows a lost or swapped value by its place.
  for (int i = 1; i <= 15; ++i) fifteen += "," + std::to_string(i % 10);
  EXPECT_EQ(Printed(fifteen), "123456789012345");
  const auto lines = Window("print(" + fifteen + ",6);");
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "!To many args to print formatter");
  EXPECT_EQ(Window("print(\"%q\", 1);")[0], "!Unknown conversion character");
  EXPECT_EQ(Window("print(\"50%\");")[0], "!Unexpected end of format string");

  // At most 255 characters.
  const std::string line = Printed("\"%200s%200s\", \"a\", \"b\"");
  // The format asks for 400 characters; the line is cut without an error.
  EXPECT_EQ(line.size(), 255u);
}

TEST_F(ScriptLibrary, MessagesAndOutputs) {
  EXPECT_EQ(Value("alarm(\"Level %d\", 5)"), 0);
  // Embedded() empties the alarms before the run, so the one entry belongs to this call.
  ASSERT_EQ(host.alarms.size(), 1u);
  // Only the text: the pop-up stamps it with its date and time.
  EXPECT_EQ(host.alarms[0], "Level 5");

  EXPECT_EQ(Value("email(\"body\", \"subject\", \"me@x\", \"a@x;b@x\")"), 1);
  EXPECT_EQ(host.emails, (std::vector<std::string>{"body|subject|me@x|a@x;b@x"}));

  Window("com(3, \"AT%d\\r\", 1); syslog(\"note %s\", \"here\");");
  EXPECT_EQ(host.comLines, (std::vector<std::string>{"3:AT1\r"}));
  EXPECT_EQ(host.logs.back(), "note here");
  // The missing comma is reported by com() itself, with its own wording.
  EXPECT_EQ(Window("com(3 \"x\");")[0], "!COM() Bad syntax");

  host.comLines.clear();
  EXPECT_EQ(Value("set_Crestron_SNSR(4, 21.5)"), 0);
  EXPECT_EQ(Value("set_Crestron_KNOB(200, 1)"), -1);
  EXPECT_EQ(host.comLines, (std::vector<std::string>{"SNSR4=21.500000", "KNOB200=1.000000"}));

  // Commands run as an argument vector: no shell sees the line.
  EXPECT_EQ(Value("syscommand(\"/usr/bin/touch \\\"a b.txt\\\" c;rm\")"), 1);
  ASSERT_EQ(host.commands.size(), 1u);
  // Quotes keep "a b.txt" together as one argument, and the semicolon stays an ordinary character.
  EXPECT_EQ(host.commands[0], (std::vector<std::string>{"/usr/bin/touch", "a b.txt", "c;rm"}));
  EXPECT_EQ(Value("syscommand(\"  \")"), 0);

  // The answer is the revision asked for, not the host's 1.168.
  EXPECT_EQ(Value("revision(1.1)"), 1.1);
  EXPECT_EQ(Error("result=revision(2);"), "This script needs\nQEL revision 2.000\nor later");
  EXPECT_EQ(Value("flush_logs()"), 1);
  // Earlier scripts in this test have saved already, so the count has to start again.
  host.nvsSaves = 0;
  EXPECT_EQ(Value("flush_nvs()"), 1);
  EXPECT_EQ(host.nvsSaves, 2);  // the flush, then the Parser's end
}

TEST_F(ScriptLibrary, EventsAndPages) {
  host.events = {{"3", 1}, {"Pump on", 0}};
  EXPECT_EQ(Value("event_set(3)"), 1);
  EXPECT_EQ(Value("event_set(\"3\")"), 1);
  // A 0 is a proper answer for an event that is not set; an unknown one is an error instead.
  EXPECT_EQ(Value("event_set(\"Pump on\")"), 0);
  EXPECT_EQ(Error("result=event_set(\"nothing\");"), "event_set(): Invalid event identifier");

  EXPECT_EQ(Value("set_page(7)"), 1);
  EXPECT_EQ(host.pages, (std::vector<int>{7}));
  for (const char* bad : {"0", "101", "-3"})
    EXPECT_EQ(Error(std::string("result=set_page(") + bad + ");"), "Set_Page(): page number out of range") << bad;
  // Still the one page from before, so the refused numbers never reached the host.
  EXPECT_EQ(host.pages.size(), 1u);
}

TEST_F(ScriptLibrary, MessageBoxAnswers) {
  // Embedded: queued without a cell, no wait.
  EXPECT_EQ(Value("mbox(\"Go?\")"), -1);
  EXPECT_EQ(host.waits, 0);
  ASSERT_EQ(host.cells.size(), 1u);
  // An embedded script can't wait, so it hands over no cell and there is nothing to write an
  // answer to.
  EXPECT_EQ(host.cells[0], nullptr);

  // OK and Cancel after a few waits.
  for (int answer : {1, 0}) {
    host.cells.clear();
    host.waits = 0;
    host.answer = answer;
    host.answerAfterWaits = 3;
    // Set well above the third wait so that the default stop cannot come before the answer.
    host.waitsBeforeStop = 1000;
    EXPECT_EQ(Window("print(\"%d\", mbox(\"Level %d\", 4));"), (std::vector<std::string>{std::to_string(answer)}));
    EXPECT_EQ(host.alarms.back(), "Level 4");
    ASSERT_EQ(host.cells.size(), 1u);
    EXPECT_EQ(host.cells[0].use_count(), 1);  // the script let go of its cell
  }

  // A stop ends the wait with -1 and withdraws the cell.
  host.cells.clear();
  host.waits = 0;
  host.answerAfterWaits = -1;
  host.waitsBeforeStop = 5;
  // The second assignment shows whether the script really stopped: `result` would be 7 if it went
  // on.
  host.files["t.qcs"] = "result=mbox(\"Wait\"); result=7;";
  {
    Parser p(&host);
    p.Load("t.qcs", smWindow);
    p.Execute();
    // Symbol 0 is `result`. Window scripts return no value here, so it is read from the Parser
    // while that still exists.
    EXPECT_EQ(p.Symbol(0).value, -1);
    ASSERT_EQ(host.cells.size(), 1u);
    // The one reference left is the host's copy, so a late answer would no longer reach the
    // script.
    EXPECT_EQ(host.cells[0].use_count(), 1);
  }

  // A full queue answers 0 at once.
  host.queueFull = true;
  host.waits = 0;
  EXPECT_EQ(Window("print(\"%d\", mbox(\"Full\"));"), (std::vector<std::string>{"0"}));
  // The answer 0 was there as soon as the queue refused, so the script did not wait once.
  EXPECT_EQ(host.waits, 0);
}

TEST_F(ScriptLibrary, SleepWaitsOnlyInWindowMode) {
  host.waitsBeforeStop = 1000;
  Embedded("sleep(5000); result=1;");
  EXPECT_EQ(host.waits, 0);
  Window("sleep(200); sleep(0);");
  // One wait in total: sleep(200) is a single step and sleep(0) does not wait at all.
  EXPECT_EQ(host.waits, 1);
}

TEST_F(ScriptLibrary, LogFiles) {
  Window(
      "log(\"logs\\\\a.log\", \"%d\", 5); log(\"logs\\\\a.log\", \"v=%s\", \"x\"); writefile(\"w.txt\", \"one\\ntwo\");"
      "writefile(\"w.txt\", \"three\");");
  // The stamp comes from the host's clock. A text of one character gets a 0 in front, so 5 is
  // written as 05, while "v=x" stays as it is.
  EXPECT_EQ(host.written["logs\\a.log"], "07/03/2024,08:09:10,05\r\n07/03/2024,08:09:10,v=x\r\n");
  EXPECT_EQ(host.written["w.txt"], "three");
  host.written.clear();
  Window("log_daily(\"d.log\", \"a\"); log_weekly(\"w.log\", \"b\"); log_monthly(\"m.log\", \"c\");");
  EXPECT_EQ(host.written[PeriodFileNameNow("d.log", kLogCycleDaily)], "07/03/2024,08:09:10,0a\r\n");
  EXPECT_EQ(host.written[PeriodFileNameNow("w.log", kLogCycleWeekly)], "07/03/2024,08:09:10,0b\r\n");
  EXPECT_EQ(host.written[PeriodFileNameNow("m.log", kLogCycleMonthly)], "07/03/2024,08:09:10,0c\r\n");
  // Three entries prove that the daily, weekly and monthly names differ from each other and from
  // the plain name.
  EXPECT_EQ(host.written.size(), 3u);
  EXPECT_EQ(Window("log(\"x.log\");")[0], "!Bad syntax");
}

TEST_F(ScriptLibrary, Texts) {
  const auto lines = Window(
      "char a[6]; char m[2][4];"
      "print(\"%d [%s]\", strcpy(a, \"hello\"), a);"
      "print(\"%d\", strcpy(a, \"toolong\"));"
      "print(\"%d\", strcpy(m, \"abc\"));"
      "print(\"%d\", strcpy(m, \"abcd\"));"
      "double d; print(\"%d\", strcpy(d, \"x\"));"
      "print(\"%d %d %d\", strcmp(\"a\", \"a\"), strcmp(\"a\", \"A\"), strcmp(a, \"hello\"));");
  // strcpy() gives the number of characters, or 0 if text and terminator don't fit. For m[2][4]
  // the limit is one row of 4, not the whole 8. The last strcmp() shows that the refused copy left
  // "hello" in place.
  EXPECT_EQ(lines, (std::vector<std::string>{"5 [hello]", "0", "3", "0", "0", "0 1 0"}));
}

TEST_F(ScriptLibrary, BuiltinsInsideConditionsAndArguments) {
  host.points[{2, 1, 0}] = 321;
  host.events = {{"Pump", 1}};
  EXPECT_EQ(Value("get_input(3, 2)+1"), 322);
  EXPECT_EQ(Embedded("if (event_set(\"Pump\")) { result=5; } else { result=6; }").result, 5);
  // Differing texts have to give a positive number here, since an `if` treats -1 as false.
  EXPECT_EQ(Embedded("if (strcmp(\"a\", \"b\")) { result=5; }").result, 5);
  EXPECT_EQ(Printed("\"%d %d\", get_input(\"3\", 2), abs(-4)"), "321 4");
  EXPECT_EQ(Embedded("while (get_input(3, 2) < 0) { result=1; } result=2;").result, 2);
}

// Every built-in of the library has a call here that runs to its end: a
// built-in added to the library without one fails this test.
TEST_F(ScriptLibrary, EveryBuiltinHasACallHere) {
  host.instruments = {{FakeGadget(1), 1, 14, 0, 0, 6, 1.5, "Tank level", "m", "south"}};
  host.nodes = {{"Boiler", 7}};
  host.events = {{"3", 1}};
  // mbox() and sleep() wait in this mode. The first wait is answered and the stop is far away, so
  // neither can end a script early.
  host.waitsBeforeStop = 1000;
  host.answerAfterWaits = 1;
  const std::string g = std::to_string(ScriptHandleOf(FakeGadget(1)));
  const std::map<std::string, std::string> calls = {
      {"abs", "abs(-1)"},
      {"exp", "exp(1)"},
      {"logn", "logn(2)"},
      {"sin", "sin(30)"},
      {"int", "int(2.5)"},
      {"fraction", "fraction(2.5)"},
      {"rand", "rand(5)"},
      {"get_date", "get_date()"},
      {"get_time", "get_time()"},
      {"get_ms", "get_ms()"},
      {"get_day", "get_day()"},
      {"get_month_day", "get_month_day()"},
      {"get_month", "get_month()"},
      {"get_year", "get_year()"},
      {"convert_date", "convert_date(\"1/2/2024 7:05\")"},
      {"get_input", "get_input(3, 2)"},
      {"get_output", "get_output(\"Boiler\", 1)"},
      {"get_state", "get_state(2, 2)"},
      {"get_switch", "get_switch(2, 2)"},
      {"get_binary", "get_binary(1, 1)"},
      {"get_node_qelvar", "get_node_qelvar(1, 16)"},
      {"get_qelvar", "get_qelvar(10)"},
      {"set_input", "set_input(2, 3, 9)"},
      {"set_output", "set_output(\"boiler\", 2, 2.9)"},
      {"set_state", "set_state(2, 3, 9)"},
      {"set_switch", "set_switch(2, 3, 1)"},
      {"set_binary", "set_binary(2, 3, 1)"},
      {"set_node_qelvar", "set_node_qelvar(1, 16, -3.5)"},
      {"set_qelvar", "set_qelvar(10001, 5)"},
      {"input_abs", "input_abs(5)"},
      {"input_rel", "input_rel(0)"},
      {"input_scaled", "input_scaled()"},
      {"get_channel", "get_channel()"},
      {"get_FSD", "get_FSD(3)"},
      {"get_box_ip", "get_box_ip(1)"},
      {"get_gadget_screen", "get_gadget_screen(" + g + ")"},
      {"get_gadget_box", "get_gadget_box(" + g + ")"},
      {"get_gadget_port", "get_gadget_port(" + g + ")"},
      {"get_gadget_port_type", "get_gadget_port_type(" + g + ")"},
      {"get_gadget_result", "get_gadget_result(" + g + ")"},
      {"get_gadget_units", "get_gadget_units(t, " + g + ")"},
      {"get_gadget_caption", "get_gadget_caption(t, " + g + ")"},
      {"get_gadget_remark", "get_gadget_remark(t, " + g + ")"},
      {"get_gadget_ComboSelectionText", "get_gadget_ComboSelectionText(t, " + g + ")"},
      {"get_instruments_start", "get_instruments_start()"},
      {"get_instruments", "get_instruments(0, rec, \"*\", \"*\", \"*\")"},
      {"set_instrument_caption", "set_instrument_caption(\"Pump state\")"},
      {"event_set", "event_set(3)"},
      {"set_page", "set_page(7)"},
      {"alarm", "alarm(\"Level %d\", 5)"},
      {"mbox", "mbox(\"Go?\")"},
      {"email", "email(\"body\", \"subject\", \"me@x\", \"a@x\")"},
      {"set_Crestron_SNSR", "set_Crestron_SNSR(4, 21.5)"},
      {"set_Crestron_KNOB", "set_Crestron_KNOB(20, 1)"},
      {"sound", "sound(\"media\\\\bell.wav\")"},
      {"syscommand", "syscommand(\"/bin/true\")"},
      {"revision", "revision(1.1)"},
      {"flush_nvs", "flush_nvs()"},
      {"flush_logs", "flush_logs()"},
      {"strcpy", "strcpy(t, \"hello\")"},
      {"strcmp", "strcmp(t, \"hello\")"},
      // statements
      {"print", "print(\"%d\", 1)"},
      {"syslog", "syslog(\"note %s\", \"here\")"},
      {"log", "log(\"a.log\", \"%d\", 5)"},
      {"log_daily", "log_daily(\"d.log\", \"a\")"},
      {"log_weekly", "log_weekly(\"w.log\", \"b\")"},
      {"log_monthly", "log_monthly(\"m.log\", \"c\")"},
      {"writefile", "writefile(\"w.txt\", \"one\")"},
      {"com", "com(3, \"AT%d\\r\", 1)"},
      {"sleep", "sleep(10)"},
  };
  // The names come from the installed set itself, not from a second list, so a new built-in is
  // noticed without anyone touching this test.
  const ScriptBuiltinSet* set = InstalledScriptBuiltins();
  ASSERT_NE(set, nullptr);
  std::vector<std::string> names;
  for (size_t i = 0; i < set->functionCount; ++i) names.push_back(set->functions[i].name);
  for (size_t i = 0; i < set->statementCount; ++i) names.push_back(set->statements[i].name);
  for (const std::string& name : names) {
    const auto it = calls.find(name);
    if (it == calls.end()) {
      ADD_FAILURE() << "the built-in " << name << " has no call in this test";
      // Going on to the next name reports all the missing calls in one run.
      continue;
    }
    // A statement stands by itself, while a function has to be part of an expression and is
    // assigned to v.
    const bool statement = FindScriptStatement(name) != nullptr;
    const std::string line = statement ? it->second + ";" : "double v; v=" + it->second + ";";
    // Declares t and rec for the calls that fill an array. The final print comes out only if the
    // call let the script continue.
    const auto printed = Window("char t[40]; double rec[7]; " + line + " print(\"ran\");");
    ASSERT_FALSE(printed.empty()) << line;
    EXPECT_EQ(printed.back(), "ran") << line;
    // Looks at the first character alone, so a "!" later in a line is no failure.
    for (const std::string& p : printed) EXPECT_NE(p.rfind('!', 0), 0u) << line << ": " << p;
  }
  // The loop finds built-ins without a call; equal counts also catch the opposite, a call whose
  // built-in was removed or renamed.
  EXPECT_EQ(names.size(), calls.size()) << "a call here names no built-in";
}

}  // namespace
