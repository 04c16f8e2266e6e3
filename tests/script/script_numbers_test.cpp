// Whole-number literals over and beyond the 32-bit range: a literal keeps
// its low 32 bits, a sign before it negates the number as written (so
// -2147483648 is the int minimum), and the integer conversions of the
// print formatter show the value truncated to 32 bits.
#include <gtest/gtest.h>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <random>
#include "script/script_builtins.h"
#include "script/script_fake_host.h"

namespace {

int32_t Low32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }

// Runs the text as a control script and gives its console lines.
std::vector<std::string> Printed(const std::string& text) {
  InstallProgramScriptBuiltins();
  FakeScriptHost host;
  host.files["t.qcs"] = text;
  Parser p(&host);
  p.Load("t.qcs", smWindow);
  p.Execute();
  return host.prints;
}

TEST(ScriptNumbers, IntMinimumLiteral) {
  const struct {
    const char* script;
    double result;
  } cases[] = {
      {"result=-2147483648;", -2147483648.0},
      {"result = - 2147483648;", -2147483648.0},
      {"result=0-2147483648;", -2147483648.0},
      {"int x; x=-2147483648; result=x;", -2147483648.0},
      {"result=-0x80000000;", -2147483648.0},
      {"result=2147483648;", -2147483648.0},  // the low 32 bits
      {"result=-0xFFFFFFFF;", 1},
      {"result=-4294967295;", 1},
      {"result=3-0xFFFFFFFF;", 4},
      {"result=-2147483647-1;", -2147483648.0},
      {"int x; x=-2147483648; result=x-1;", -2147483649.0},
      {"switch(-2147483648){ case -2147483648: result=7; break; default: result=1; }", 7},
  };
  for (const auto& c : cases) {
    const ScriptOutcome out = RunEmbedded(c.script);
    EXPECT_EQ(out.error, "") << c.script;
    EXPECT_EQ(out.result, c.result) << c.script;
  }
  // %d shows a value beyond the int range by its low 32 bits.
  EXPECT_EQ(Printed("print(\"%d\", 2147483648);"), std::vector<std::string>{"-2147483648"});
  EXPECT_EQ(Printed("print(\"%d %d\", -2147483648, 0 - 2147483648);"),
            std::vector<std::string>{"-2147483648 -2147483648"});
}

// A literal as the generator writes it, and the whole number it stands for.
struct Literal {
  std::string text;
  int64_t value;
};

Literal MakeLiteral(std::mt19937& rng) {
  static const int64_t kEdges[] = {0,          1,          2147483647, 2147483648, 2147483649,
                                   4294967295, 4294967296, 6442450944, 8589934591, 1000000000};
  std::uniform_int_distribution<int> pick(0, 9);
  int64_t v;
  switch (pick(rng) % 4) {
    case 0: v = kEdges[pick(rng)]; break;
    case 1:  // anywhere in 32 bits
      v = std::uniform_int_distribution<int64_t>(0, 4294967295)(rng);
      break;
    case 2:  // beyond 32 bits
      v = std::uniform_int_distribution<int64_t>(4294967296, 17179869183)(rng);
      break;
    default:  // small
      v = std::uniform_int_distribution<int64_t>(0, 99999)(rng);
      break;
  }
  char buf[40];
  const int form = pick(rng) % 3;
  if (form == 0 && v <= 0xFFFFFFFFll) std::snprintf(buf, sizeof buf, "0x%" PRIX64, static_cast<uint64_t>(v));
  else if (form == 1 && v > 0 && v <= 0xFFFFFFFFll)
    std::snprintf(buf, sizeof buf, "0%" PRIo64, static_cast<uint64_t>(v));
  else std::snprintf(buf, sizeof buf, "%" PRId64, v);
  return {buf, v};
}

// Sums of signed literals; evaluated into an int (and printed with %d and
// %x) they give the low 32 bits of the sum computed exactly; a single
// signed literal gives that as its value.
TEST(ScriptNumbers, GeneratedLiteralSumsWrapAsInt32) {
  constexpr unsigned kSeed = 5454;
  constexpr int kCount = 400;
  std::mt19937 rng(kSeed);
  for (int index = 0; index < kCount; ++index) {
    const int terms = std::uniform_int_distribution<int>(1, 4)(rng);
    std::string expr;
    int64_t sum = 0;
    for (int t = 0; t < terms; ++t) {
      const Literal lit = MakeLiteral(rng);
      const int op = std::uniform_int_distribution<int>(0, 2)(rng);    // binary: none, +, -
      const int sign = std::uniform_int_distribution<int>(0, 2)(rng);  // unary: none, +, -
      const bool blanks = std::uniform_int_distribution<int>(0, 1)(rng) == 1;
      const char* gap = blanks ? " " : "";
      bool negative = false;
      if (t > 0) {
        expr += std::string(gap) + (op == 2 ? "-" : "+") + gap;
        negative = op == 2;
      }
      if (sign == 1) expr += "+";
      if (sign == 2) {
        expr += std::string("-") + gap;
        negative = !negative;
      }
      expr += lit.text;
      sum += negative ? -lit.value : lit.value;
    }
    const int32_t expected = Low32(sum);
    const std::string label = "seed " + std::to_string(kSeed) + " case " + std::to_string(index) + ": " + expr;

    const ScriptOutcome asInt = RunEmbedded("int x; x=" + expr + "; result=x;");
    EXPECT_EQ(asInt.error, "") << label;
    EXPECT_EQ(asInt.result, expected) << label;
    if (terms == 1) {
      const ScriptOutcome plain = RunEmbedded("result=" + expr + ";");
      EXPECT_EQ(plain.result, expected) << label;
    }
    char want[64];
    std::snprintf(want, sizeof want, "%d %x", expected, static_cast<unsigned>(expected));
    EXPECT_EQ(Printed("print(\"%d %x\", " + expr + ", " + expr + ");"), std::vector<std::string>{want}) << label;
  }
}

}  // namespace
