// Runs of one generated script, the compiled form against the text: what a
// run shows, as text two runs can be compared by.
#pragma once
#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>
#include "script/script_fake_host.h"

// What a run shows: its value, its reports and output, what the budget
// kept, and every symbol with its value and its array's bytes.
inline std::string Outcome(Parser& parser, FakeScriptHost& host, double result) {
  std::ostringstream out;
  out.precision(17);
  out << "result " << (std::isnan(result) ? std::string("nan") : std::to_string(result)) << " error "
      << parser.HasError() << " left " << parser.StatementsLeft() << "\n";
  for (const auto& line : host.prints) out << "print " << line << "\n";
  for (const auto& line : host.logs) out << "log " << line << "\n";
  for (const auto& line : host.alarms) out << "alarm " << line << "\n";
  for (const auto& line : host.windowErrors) out << "window " << line << "\n";
  for (int i = 0; i < parser.SymbolCount(); ++i) {
    ScriptSymbol& s = parser.Symbol(i);
    out << s.name << ":" << int(s.type) << ":" << int(s.declFlags) << "=" << s.value;
    for (int64_t e = 0; e < parser.ElementCount(s); ++e) out << "," << parser.ReadElement(s, e);
    out << "\n";
  }
  return out.str();
}

// Window mode once, or embedded mode three runs, with a budget.
inline std::string RunBothWays(const std::string& script, bool compiled, bool embedded, int64_t budget) {
  FakeScriptHost host;
  host.files["gen.qsa"] = script;
  Parser parser(&host);
  parser.SetCompiled(compiled);
  std::string outcome;
  if (!parser.Load("gen.qsa", embedded ? smEmbedded : smWindow)) return "load failed\n" + Outcome(parser, host, 0);
  parser.SetStatementBudget(budget);
  if (embedded) {
    for (int run = 0; run < 3; ++run) {
      const double r = parser.Run(run);
      outcome += Outcome(parser, host, r);
    }
  } else {
    outcome = Outcome(parser, host, parser.Run(0));
  }
  return outcome;
}

// A generated case run both ways: empty when the two agree, else the report
// of the difference with what replays it.
inline std::string Difference(uint32_t seed, int index, const std::string& script, bool embedded, int64_t budget) {
  const std::string text = RunBothWays(script, false, embedded, budget);
  const std::string compiled = RunBothWays(script, true, embedded, budget);
  if (text == compiled) return std::string();
  std::ostringstream out;
  out << "seed " << seed << " case " << index << (embedded ? " embedded" : " window") << " budget " << budget << "\n"
      << script << "\n--- text:\n"
      << text << "--- compiled:\n"
      << compiled;
  return out.str();
}
