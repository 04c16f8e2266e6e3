// Where an error is reported: a scaling script's pop-up names the line of
// the error and shows it as written, and calls nested too deep say how deep
// they went and which call, on which line, was refused.
#include <gtest/gtest.h>
#include <random>
#include "script/script_builtins.h"
#include "script/script_fake_host.h"

namespace {

// The part of an embedded-mode report after the message.
std::string ReportWhere(const std::string& report) {
  const size_t b = report.find("\n\n");
  return b == std::string::npos ? std::string() : report.substr(b + 2);
}

std::string Join(const std::vector<std::string>& lines, const std::string& end) {
  std::string text;
  for (const std::string& line : lines) text += line + end;
  return text;
}

TEST(ScriptWhere, PopUpShowsTheLineNotTheScript) {
  FakeScriptHost host;
  host.files["t.qsa"] = "// scale\r\nint a;\r\n\r\n  a = 2;\r\n\tresult = a * nosuch;\r\n";
  host.files["u.qsa"] = "int b;\n#include \"lib.h\"\nresult = b;\n";
  host.files["lib.h"] = "b = 1;\n/* two\n lines */ b = b +\n nosuch;\n";
  EXPECT_TRUE(std::isnan(RunEmbedded(host.files["t.qsa"]).result));
  const struct {
    const char* file;
    const char* where;
  } cases[] = {{"t.qsa", "line 5: result = a * nosuch;"}, {"u.qsa", "line 4 of lib.h: nosuch;"}};
  for (const auto& c : cases) {
    host.alarms.clear();
    Parser p(&host);
    p.Load(c.file, smEmbedded);
    p.Run(0);
    ASSERT_EQ(host.alarms.size(), 1u) << c.file;
    EXPECT_EQ(host.alarms[0], std::string("Script ") + c.file + "\nInvalid numeric result\n\n" + c.where);
  }
}

// Scripts of valid lines of many forms (comments over several lines, for
// loops, unbraced bodies, modifiers, numbers and characters the loader
// rewrites, CR LF or LF endings, indentation), in the script or in an
// included file, with one line that fails: the report names that line and
// shows it.
TEST(ScriptWhere, GeneratedErrorsReportTheirLine) {
  constexpr unsigned kSeed = 5401;
  constexpr int kCount = 300;
  static const char* const kValid[] = {
      "x = 0x1F + 017 + 'A';",
      "y = 2.50e1;",
      "if (x > 1) y = y + 1;",
      "if (x > 1) { y = 2; } else y = 3;",
      "// a comment with \"quotes\" and if (",
      "/* a comment",
      "for (i = 0; i < 3; i++) y = y + i;",
      "while (i > 0) { i--; }",
      "print(\"text\\n\" \" more\");",
      "y = (x + 1) * (y - 1) / 2;",
      "static int keep;",
      "",
  };
  static const char* const kFailing[] = {
      "result = nosuch + 1;",   "if (1) x = nosuch;",        "for (i = 0; i < 2; i = i + nosuch) { x = 1; }",
      "y = x + 0x10 * nosuch;", "while (nosuch) { x = 1; }",
  };
  InstallProgramScriptBuiltins();  // print
  std::mt19937 rng(kSeed);
  const auto below = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
  for (int index = 0; index < kCount; ++index) {
    const bool included = below(3) == 0;
    const std::string end = below(2) ? "\r\n" : "\n";
    std::vector<std::string> lines;
    if (!included) lines = {"int i; int x; double y;"};
    const int before = below(12);
    for (int k = 0; k < before; ++k) {
      std::string line = kValid[below(sizeof kValid / sizeof kValid[0])];
      // static declarations once only; a comment opened is closed a few
      // lines on.
      if (line.rfind("static", 0) == 0) line = "keep" + std::to_string(k) + " = 1;";
      if (line == "/* a comment") {
        lines.push_back(std::string(below(3), '\t') + line);
        for (int c = below(3); c > 0; --c) lines.push_back("   still comment x = nosuch;");
        line = "end */ x = 1;";
      }
      if (line.rfind("keep", 0) == 0) lines.push_back("int " + line.substr(0, line.find(' ')) + ";");
      lines.push_back(std::string(below(3), below(2) ? '\t' : ' ') + line);
    }
    const std::string failing = kFailing[below(sizeof kFailing / sizeof kFailing[0])];
    lines.push_back(std::string(below(3), '\t') + failing);
    const int errorLine = static_cast<int>(lines.size());
    for (int k = below(4); k > 0; --k) lines.push_back(kValid[below(2)]);

    FakeScriptHost host;
    std::string where = "line " + std::to_string(errorLine);
    if (included) {
      host.files["inc.h"] = Join(lines, end);
      host.files["t.qsa"] = "int i; int x; double y;" + end + "#include \"inc.h\"" + end + "result = y;" + end;
      where += " of inc.h";
    } else {
      host.files["t.qsa"] = Join(lines, end);
    }
    const std::string label = "seed " + std::to_string(kSeed) + " case " + std::to_string(index) + "\n" +
                              (included ? host.files["inc.h"] : host.files["t.qsa"]);
    Parser p(&host);
    p.Load("t.qsa", smEmbedded);
    p.SetStatementBudget(100000);
    p.Run(0);
    ASSERT_EQ(host.alarms.size(), 1u) << label;
    EXPECT_EQ(ReportMessage(host.alarms[0]), "Invalid numeric result") << label;
    EXPECT_EQ(ReportWhere(host.alarms[0]), where + ": " + failing) << label;
  }
}

// A runaway recursion through a cycle of subroutines (each with its own
// parameters, laid out over lines, in the script or an included
// file) ends when the symbol table is full: the report says the calls went
// too deep, how many levels, and names the subroutine whose call was
// refused and the line of that call. Where the thread's stack ends the
// calls first, the report says so with the level it reached.
TEST(ScriptWhere, GeneratedRecursionNamesTheRefusedCall) {
  constexpr unsigned kSeed = 5402;
  constexpr int kCount = 200;
  std::mt19937 rng(kSeed);
  const auto below = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
  for (int index = 0; index < kCount; ++index) {
    const int m = 1 + below(4);
    const bool included = below(3) == 0;
    const bool window = below(2) == 1;
    std::vector<std::string> names;
    std::vector<int> params, locals, callLine;
    std::vector<std::string> lines;
    for (int i = 0; i < m; ++i) {
      std::string name = "s";
      for (int k = below(10); k >= 0; --k) name += "abcdefghijklmnopqrstuvwxyz0123456789_"[below(37)];
      names.push_back(name + "_" + std::to_string(i));
      params.push_back(1 + below(3));
      locals.push_back(below(3));
    }
    for (int i = 0; i < m; ++i) {
      for (int k = below(3); k > 0; --k) lines.push_back(below(2) ? "" : "// next");
      std::string head = "double " + names[static_cast<size_t>(i)] + "(";
      for (int k = 0; k < params[static_cast<size_t>(i)]; ++k)
        head += (k ? ", double a" : "double a") + std::to_string(k);
      lines.push_back(head + ")");
      lines.push_back("{");
      // A local would be declared again by the next level: the body has
      // statements, blank lines and comments only.
      for (int k = locals[static_cast<size_t>(i)]; k > 0; --k)
        lines.push_back(below(2) ? "  a0 = a0 + 0;" : "  /* step */");
      const size_t next = static_cast<size_t>((i + 1) % m);
      std::string call = "  return(" + names[next] + "(a0 + 1";
      for (int k = 1; k < params[next]; ++k) call += ", " + std::to_string(k);
      lines.push_back(call + "));");
      callLine.push_back(static_cast<int>(lines.size()));
      lines.push_back("}");
    }
    std::string first = names[0] + "(1";
    for (int k = 1; k < params[0]; ++k) first += ", 0";
    first += ")";

    FakeScriptHost host;
    std::string mainName = window ? "t.qcs" : "t.qsa";
    std::string suffix;
    int topLine;
    if (included) {
      host.files["lib.h"] = Join(lines, "\n");
      host.files[mainName] = "#include \"lib.h\"\n\nresult = " + first + ";\n";
      topLine = 3;
      suffix = " of lib.h";
    } else {
      lines.push_back("result = " + first + ";");
      topLine = static_cast<int>(lines.size());
      host.files[mainName] = Join(lines, "\n");
    }
    // Each level: the subroutine called and the line of its call.
    std::vector<std::pair<std::string, std::string>> level = {{"", ""}};
    std::string expected;
    int count = 1 + m;  // result and the subroutines
    for (size_t i = 0, depth = 1;; i = (i + 1) % static_cast<size_t>(m), ++depth) {
      const int line = depth == 1 ? topLine : callLine[(i + static_cast<size_t>(m) - 1) % static_cast<size_t>(m)];
      level.push_back({names[i], "line " + std::to_string(line) + (depth == 1 && included ? "" : suffix)});
      if (count + params[i] >= Parser::kMaxSymbols) {
        expected = "Too many variable declarations: subroutine calls nested too deep, " + std::to_string(depth) +
                   " levels, calling " + names[i] + " at " + level.back().second;
        break;
      }
      count += params[i];
    }
    const std::string label =
        "seed " + std::to_string(kSeed) + " case " + std::to_string(index) + "\n" + Join(lines, "\n");
    Parser p(&host);
    p.Load(mainName, window ? smWindow : smEmbedded);
    std::string message;
    if (window) {
      p.Execute();
      ASSERT_EQ(host.windowErrors.size(), 1u) << label;
      message = host.windowErrors[0];
    } else {
      EXPECT_TRUE(std::isnan(p.Run(0))) << label;
      ASSERT_EQ(host.alarms.size(), 1u) << label;
      message = ReportMessage(host.alarms[0]);
    }
    const std::string kStack = "Subroutine calls nested too deep, ";
    if (message.rfind(kStack, 0) == 0) {
      // The stack ended the calls first: the level it names must be one
      // the calls reached, with its subroutine and line.
      const size_t depth = std::stoul(message.substr(kStack.size()));
      ASSERT_TRUE(depth >= 1 && depth < level.size()) << label << message;
      EXPECT_EQ(message, kStack + std::to_string(depth) + " levels, calling " + level[depth].first + " at " +
                             level[depth].second)
          << label;
    } else {
      EXPECT_EQ(message, expected) << label;
    }
  }
}

}  // namespace
