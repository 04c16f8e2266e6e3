// Random, mutated and truncated script texts: loading and running them must
// never crash, hang or touch memory it does not own (run under the
// sanitizers). Bounded: a few thousand inputs, each with a small budget.
#include <gtest/gtest.h>
#include <random>
#include "script/script_fake_host.h"

namespace {

// The mutation test picks an entry by remainder of this array's length, so adding or removing a
// seed changes which texts the fixed generator produces there.
const char* const kSeeds[] = {
    "double i; double s; for(i=0;i<5;i++){ if(i==2) continue; s+=i; } result=s;",
    "double x=3; if(x==1) result=1; else if(x==2) result=2; else result=9;",
    "switch(2){case 1: result=1; break; case 2: result=2; break; default: result=3;}",
    "double f(double a, int b[]){ b[0]=a; return(a*2); } int q[3]; result=f(2,q)+q[0];",
    "char s[10]=\"ab\\\"c\"; s[]=\"xy\" \"z\"; result=s[1];",
    "static int n; const double k=2; n=n+1; result=n*k;",
    "double h=malloc(16); int *p=h; p[1]=5; free(h); result=sizeof(p);",
    "double i; while(1){ i++; if(i>3) break; } result=i;",
    "int a[2][3]; a[1][2]=7; result=a[5]+0x1F+017+0b11+1e3+'A';",
    "/* c /* nested */ */ // line\nresult=(1+2)*3%4<<1>>1;",
    "double g(){ return(q); } double h(){ double q=4; return(g()); } result=h();",
    "#include \"inc.h\" result=inc(1);",
    "hold(); bp(); debug(); visible(); exit(3);",
    "struct r; struct t[2]; enum e; bool b=5; unsigned char c=300; result=c+b;",
    "double x; x=1,result=2; reload();",
};

// Most entries are openers or halves without their partner, so one insertion is enough to
// unbalance brackets, quotes or comments.
const char* const kTokens[] = {
    "if(",         "else ",      "while(",
    "for(",        "switch(",    "case ",
    "default:",    "break;",     "continue;",
    "return",      "exit(",      "{",
    "}",           "(",          ")",
    "[",           "]",          ";",
    ",",           "\"",         "'",
    "\\",          "/*",         "*/",
    "//",          "\n",         "int ",
    "double ",     "char ",      "static ",
    "const ",      "*",          "++",
    "--",          "=",          "==",
    "<<",          ">>",         "%",
    "/",           "&&",         "||",
    "!",           "~",          "0x",
    "1e",          ".",          "result",
    "x",           "f(",         "#include \"inc.h\"",
    "#include \"", "delete ",    "new(int[",
    "sizeof(",     "malloc(",    "free(",
    "calloc(",     "(void)",     "fwl(",
    "[]",          "2147483647", "-2147483648",
    "99999999999", "\xff",       "\x80",
    "\0",          "hold();",    "reload();",
};

// Applies 1 to 6 edits, each to the outcome of the one before. The generator comes in by reference
// so that its sequence moves on from call to call; a copy would repeat the same edits.
std::string Mutate(std::mt19937& rng, std::string text) {
  std::uniform_int_distribution<int> pick(0, 99);
  const int edits = 1 + pick(rng) % 6;
  for (int e = 0; e < edits; ++e) {
    // The position may equal the length, which std::string accepts for both insert and erase;
    // anything beyond it would throw.
    const size_t pos = text.empty() ? 0 : rng() % (text.size() + 1);
    switch (pick(rng) % 5) {
      case 0:  // truncate
        text.resize(pos);
        break;
      case 1:  // drop a run
        // Drops 0 to 7 characters; a count that runs past the end is cut to what is there.
        text.erase(pos, rng() % 8);
        break;
      case 2: {  // insert a token
        const size_t n = sizeof kTokens / sizeof kTokens[0];
        const char* t = kTokens[rng() % n];
        // The "\0" token looks empty when read as a C string and would insert nothing, so it is
        // turned into a string holding one zero byte.
        text.insert(pos, t[0] ? std::string(t) : std::string(1, '\0'));
        break;
      }
      case 3:  // random byte
        text.insert(pos, 1, static_cast<char>(rng() & 0xFF));
        break;
      default:  // duplicate a slice
        if (!text.empty()) {
          // The check for empty text keeps this remainder from dividing by zero. The slice is
          // copied out first, 0 to 23 characters, so inserting it into its own source is fine.
          const size_t from = rng() % text.size();
          text.insert(pos, text.substr(from, rng() % 24));
        }
        break;
    }
  }
  return text;
}

void RunBoth(const std::string& text, const std::string& include) {
  // A Parser reports at most one error.
  EXPECT_LE(RunInBothModes(text, include), 1u);
}

TEST(ScriptFuzz, SeedsRun) {
  // The second text supplies the inc() that the seed with the #include line calls.
  for (const char* seed : kSeeds) RunBoth(seed, "double inc(double v){ return(v+1); }");
}

TEST(ScriptFuzz, MutatedTextsNeverCrash) {
  std::mt19937 rng(20261215);
  int inputs = 0;
  for (int round = 0; round < 2500; ++round) {
    const std::string seed = kSeeds[rng() % (sizeof kSeeds / sizeof kSeeds[0])];
    const std::string text = Mutate(rng, seed);
    // The include text itself ends in an #include of inc.h, the name a seed uses too, so inclusion
    // from inside an included text is tried as well.
    const std::string include = Mutate(rng, "double inc(double v){ return(v+1); } #include \"inc.h\"");
    RunBoth(text, include);
    ++inputs;
  }
  EXPECT_EQ(inputs, 2500);
}

TEST(ScriptFuzz, RandomBytesNeverCrash) {
  static const char kChars[] = "(){};=+-*/%<>&|!~^[],.0123456789abcxyz\"'#\\ \n";
  std::mt19937 rng(7);
  for (int round = 0; round < 500; ++round) {
    std::string text(rng() % 200, '\0');
    // About three characters in four come from kChars, less its terminating zero; the others can
    // be any byte, zero and values above 127 included.
    for (char& c : text) c = rng() % 4 ? kChars[rng() % (sizeof kChars - 1)] : static_cast<char>(rng());
    RunBoth(text, text);
  }
}

TEST(ScriptFuzz, EveryPrefixOfTheSeedsLoads) {
  for (const char* seed : kSeeds) {
    const std::string text = seed;
    // The bound is inclusive, so a seed of 10 characters gives 11 runs, from the empty text to the
    // whole seed.
    for (size_t n = 0; n <= text.size(); ++n) RunBoth(text.substr(0, n), "double inc(double v){ return(v+1); }");
  }
}

}  // namespace
