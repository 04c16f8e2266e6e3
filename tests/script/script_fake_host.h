// A host for script tests: files from a table, logs, pop-ups and console
// lines recorded, waits that stop the script, points in a table.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>
#include "script/parser.h"

class FakeScriptHost : public ScriptHost {
 public:
  std::map<std::string, std::string> files;
  std::vector<std::string> logs;
  std::vector<std::string> alarms;
  std::vector<std::string> prints;
  std::vector<std::string> windowErrors;  // messages of window-mode errors
  std::map<std::tuple<int, int, int>, int32_t> points;
  int waits = 0;
  // A wait sets stop (or, when clearHalted, clears halted) after this many waits.
  int waitsBeforeStop = 1;
  bool clearHalted = false;
  int nvsLoads = 0;
  int nvsSaves = 0;

  void LogSystem(const std::string& line) override { logs.push_back(line); }
  void Print(Parser&, const std::string& line, bool error) override { prints.push_back(error ? "!" + line : line); }
  void WindowModeError(Parser&, const std::string& message) override { windowErrors.push_back(message); }
  bool QueueAlarm(const std::string& text, const AlarmAnswer&) override {
    alarms.push_back(text);
    return true;
  }
  std::string ReadScriptText(const std::string& name) override {
    auto it = files.find(name);
    return it == files.end() ? std::string() : it->second;
  }
  bool IsScriptFile(const std::string& name) override { return files.count(name) != 0; }
  double LocalNow() override { return 45000.5; }
  void WaitStep(Parser& top, int) override {
    if (++waits < waitsBeforeStop) return;
    if (clearHalted && (top.Flags() & sfHalted)) top.ClearFlags(sfHalted);
    else top.SetFlags(sfStop);
  }
  // A node's point holds its value as the port cache's ReadPort gives it
  // (ScriptNoValue, or the stale bit ORed in); a QEL variable (type 6) any
  // value.
  ScriptReading ReadPoint(const ScriptPoint& p, bool) override {
    auto it = points.find({p.node, p.port, p.type});
    ScriptReading r;
    if (it == points.end()) return r;
    const int32_t v = it->second;
    if (p.type != 6 && v == ScriptNoValue) return r;
    r.none = false;
    r.stale = p.type != 6 && (v & ScriptStaleFlag) != 0;
    r.value = r.stale ? v & ~ScriptStaleFlag : v;
    return r;
  }
  bool WritePort(const ScriptPoint& p, int32_t v) override {
    points[{p.node, p.port, p.type}] = v;
    return true;
  }
  void LoadNonVolatile(Parser&, int) override { ++nvsLoads; }
  void SaveNonVolatiles(Parser&) override { ++nvsSaves; }
};

// A short label of a script for test names: letters, digits and a few
// operator characters, the rest as '_'.
inline std::string ScriptLabel(const std::string& script) {
  std::string out;
  for (char c : script) {
    if (out.size() >= 48) break;
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      (c && std::string("+-*/=<>.").find(c) != std::string::npos);
    out += keep ? c : '_';
  }
  uint32_t hash = 2166136261u;  // keeps labels of similar scripts apart
  for (char c : script) hash = (hash ^ static_cast<uint8_t>(c)) * 16777619u;
  static const char kHex[] = "0123456789abcdef";
  out += '_';
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(hash >> shift) & 15];
  return out;
}

// The message part of an embedded-mode report "Script %s\n%s\n\n%s".
inline std::string ReportMessage(const std::string& report) {
  const size_t a = report.find('\n');
  const size_t b = report.find("\n\n", a == std::string::npos ? 0 : a + 1);
  if (a == std::string::npos || b == std::string::npos) return report;
  return report.substr(a + 1, b - a - 1);
}

struct ScriptOutcome {
  double result = 0;
  std::string error;  // message of the first report, "" when none
  size_t reports = 0;
};

// Runs the text as the scaling script "t.qsa" the given number of times and
// gives the last result.
inline ScriptOutcome RunEmbedded(const std::string& text, int runs = 1, int64_t budget = 0) {
  FakeScriptHost host;
  host.files["t.qsa"] = text;
  Parser parser(&host);
  parser.Load("t.qsa", smEmbedded);
  if (budget) parser.SetStatementBudget(budget);
  ScriptOutcome out;
  for (int i = 0; i < runs; ++i) out.result = parser.Run(0);
  out.reports = host.alarms.size();
  if (!host.alarms.empty()) out.error = ReportMessage(host.alarms.front());
  return out;
}

// Loads the text (which may include "inc.h") and runs it in both modes with
// a small statement budget, as the fuzz tests do; gives the most error
// reports one Parser made.
inline size_t RunInBothModes(const std::string& text, const std::string& include) {
  size_t most = 0;
  for (ScriptMode mode : {smEmbedded, smWindow}) {
    FakeScriptHost host;
    host.files["t.qsa"] = text;
    host.files["inc.h"] = include;
    Parser p(&host);
    p.Load("t.qsa", mode);
    p.SetStatementBudget(3000);
    if (mode == smEmbedded) {
      for (int run = 0; run < 3; ++run) p.Run(run);
    } else {
      p.Execute();
    }
    most = std::max(most, host.alarms.size());
  }
  return most;
}

// Scripts whose loading fails, each with its message, when loaded as the
// given file: a statement the pre-processor cannot read, a missing "}", a
// missing include, a file too big for the load buffer (6 MB of one
// expression; the message gives its size and the most a script may have) and one of binary bytes.
struct ScriptLoadError {
  std::string script;
  std::string message;
};
inline std::vector<ScriptLoadError> LoadErrorScripts(const std::string& fileName) {
  std::string big = "result=";
  while (big.size() < (6u << 20)) big += "1+2+3+4+5+";
  big += "1;";
  std::string binary;  // every byte value, four times
  for (int i = 0; i < 1024; ++i) binary += static_cast<char>(i & 0xFF);
  return {
      {"int x;\r\nif x > 3 { x = 1; }\r\n", "no opening LEFT_ROUND whilst pre-processing conditional statement"},
      {"int n; n = 10L;", "Illegal char terminating number"},
      {"double i; for(i=0;i<3;i++){ i++;", "no closeing RIGHT_CURLY whilst pre-processing \"for\" statement"},
      {"#include \"scripts\\lib.h\"", "unable to include scripts\\lib.h"},
      {big, "unable to include " + fileName + ": too large (" + std::to_string(big.size()) +
                " bytes without comments and repeated blanks; a script with all its includes may have at most 49975)"},
      {binary, "Illegal char terminating number"},
  };
}
