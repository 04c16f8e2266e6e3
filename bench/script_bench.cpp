// The script interpreter against Lua 5.4 and python3 on the same four
// programs, in the same run: fib(25) recursive, a 1,000,000-pass integer
// loop, filling and summing a 10,000-element array 100 times, and building a
// 1,000-character text 100 times. Prints each time, the ratio to Lua and the
// goal.
//   build-rel/bench/bench_script [runs]
// Lua 5.4 (lua5.4 on the PATH) and /usr/bin/python3 run as outside programs;
// a missing one leaves its column empty.
// For instruction counts (bench/script_callgrind.sh runs them all):
//   build-rel/bench/bench_script --ours N   runs program N (1-4) once, ours only
//   build-rel/bench/bench_script --lua N    prints program N's Lua text
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "script/parser.h"

extern char** environ;

namespace {

constexpr double kGoalRatio = 4.0;  // at most 4 times Lua 5.4

// Scripts from a table; a wait stops the script, so an error cannot hang.
class BenchHost : public ScriptHost {
 public:
  std::map<std::string, std::string> files;
  std::string ReadScriptText(const std::string& name) override {
    auto it = files.find(name);
    return it == files.end() ? std::string() : it->second;
  }
  bool IsScriptFile(const std::string& name) override { return files.count(name) != 0; }
  void Print(Parser&, const std::string& line, bool error) override {
    if (error) std::fprintf(stderr, "script: %s\n", line.c_str());
  }
  void WaitStep(Parser& top, int) override { top.SetFlags(sfStop); }
};

struct Program {
  const char* name;
  const char* script;  // ours
  const char* lua;
  const char* python;
};

const Program kPrograms[] = {
    {"fib(25)", "int fib(int n){ if(n<2){return(n);} return(fib(n-1)+fib(n-2)); } result=fib(25);",
     "local function fib(n) if n<2 then return n end return fib(n-1)+fib(n-2) end\n"
     "local t=os.clock() local f=fib(25) print(os.clock()-t, f)\n",
     "import time\ndef fib(n):\n  if n<2: return n\n  return fib(n-1)+fib(n-2)\n"
     "t=time.process_time()\nf=fib(25)\nprint(time.process_time()-t, f)\n"},
    {"loop s=(s+i*7)%1000003, 10^6", "int s=0; int i; for(i=0;i<1000000;i++){s=(s+(i*7))%1000003;} result=s;",
     "local t=os.clock() local s=0 for i=0,999999 do s=(s+(i*7))%1000003 end print(os.clock()-t, s)\n",
     "import time\ndef main():\n  t=time.process_time()\n  s=0\n  for i in range(1000000):\n    s=(s+(i*7))%1000003\n"
     "  print(time.process_time()-t, s)\nmain()\n"},
    {"array 10,000 fill+sum x100",
     "int a[10000]; double s=0; int r; int i; for(r=0;r<100;r++){ for(i=0;i<10000;i++){a[i]=i+r;} "
     "for(i=0;i<10000;i++){s=s+a[i];} } result=s;",
     "local t=os.clock() local a={} local s=0 for r=0,99 do for i=1,10000 do a[i]=i-1+r end "
     "for i=1,10000 do s=s+a[i] end end print(os.clock()-t, s)\n",
     "import time\ndef main():\n  t=time.process_time()\n  a=[0]*10000\n  s=0\n  for r in range(100):\n"
     "    for i in range(10000):\n      a[i]=i+r\n    for i in range(10000):\n      s=s+a[i]\n"
     "  print(time.process_time()-t, s)\nmain()\n"},
    {"char array 1,000 x100",
     "char c[1001]; int r; int i; int n=0; for(r=0;r<100;r++){ for(i=0;i<1000;i++){c[i]=65+((i+r)%26);} "
     "c[1000]=0; n=n+c[r];} result=n;",
     "local t=os.clock() local n=0 for r=0,99 do local c=\"\" for i=0,999 do c=c..string.char(65+((i+r)%26)) end "
     "n=n+c:byte(r+1) end print(os.clock()-t, n)\n",
     "import time\ndef main():\n  t=time.process_time()\n  n=0\n  for r in range(100):\n    c=''\n"
     "    for i in range(1000):\n      c=c+chr(65+((i+r)%26))\n    n=n+ord(c[r])\n"
     "  print(time.process_time()-t, n)\nmain()\n"},
};

// Processor time of this thread, as the peers measure theirs.
double ProcessorSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// One run of our interpreter, in seconds; negative on error. Kept a
// function of its own so callgrind can count it alone.
__attribute__((noinline)) double RunOurs(const char* script, double& value) {
  BenchHost host;
  host.files["bench.qcs"] = script;
  Parser parser(&host);
  const double t0 = ProcessorSeconds();
  if (!parser.Load("bench.qcs", smWindow)) return -1;
  parser.Execute();
  const double t = ProcessorSeconds() - t0;
  if (parser.HasError() || parser.SymbolCount() < 1) return -1;
  value = parser.Symbol(0).value;
  return t;
}

// One run of an outside interpreter given the program as its -c / -e
// argument; the program prints its own processor time, so start-up is left
// out. Negative when it cannot run.
double RunPeer(const char* program, const char* flag, const std::string& text) {
  int out[2];
  if (pipe(out) != 0) return -1;
  std::vector<char*> argv = {const_cast<char*>(program), const_cast<char*>(flag), const_cast<char*>(text.c_str()),
                             nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, program, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  std::string printed;
  char chunk[256];
  for (ssize_t n; rc == 0 && (n = read(out[0], chunk, sizeof chunk)) > 0;) printed.append(chunk, size_t(n));
  close(out[0]);
  if (rc != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  const double t = std::atof(printed.c_str());
  return t > 0 ? t : -1;
}

}  // namespace

int main(int argc, char** argv) {
  constexpr int kCount = static_cast<int>(sizeof kPrograms / sizeof kPrograms[0]);
  if (argc > 2 && (std::strcmp(argv[1], "--ours") == 0 || std::strcmp(argv[1], "--lua") == 0)) {
    const int n = std::atoi(argv[2]);
    if (n < 1 || n > kCount) {
      std::fprintf(stderr, "program number 1..%d\n", kCount);
      return 2;
    }
    const Program& p = kPrograms[n - 1];
    if (argv[1][2] == 'l') {
      std::fputs(p.lua, stdout);
      return 0;
    }
    double value = 0;
    const double t = RunOurs(p.script, value);
    if (t < 0) {
      std::printf("%s: script failed\n", p.name);
      return 1;
    }
    std::printf("%s: %.3f s (result %.17g)\n", p.name, t, value);
    return 0;
  }
  const int passes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  PinToOneCore();
  std::printf("script interpreter, best of %d runs (lower is better)\n\n", passes);
  std::printf("%-30s %10s %10s %10s %10s %8s  %s\n", "program", "ours s", "lua5.4 s", "python3 s", "ours/lua", "goal",
              "");
  bool allMet = true;
  for (const Program& p : kPrograms) {
    // Runs alternate, so a busy spell of the machine reaches all three; the
    // best run of each counts.
    double value = 0, ours = -1, lua = -1, python = -1;
    auto keepBest = [](double& best, double t) {
      if (t > 0 && (best < 0 || t < best)) best = t;
    };
    for (int pass = 0; pass < passes; ++pass) {
      keepBest(ours, RunOurs(p.script, value));
      keepBest(lua, RunPeer("lua5.4", "-e", p.lua));
      keepBest(python, RunPeer("/usr/bin/python3", "-c", p.python));
    }
    if (ours < 0) {
      std::printf("%-30s script failed\n", p.name);
      allMet = false;
      continue;
    }
    char luaText[32] = "-", pyText[32] = "-", ratioText[32] = "-";
    const char* verdict = "no lua5.4";
    if (lua > 0) {
      std::snprintf(luaText, sizeof luaText, "%.3f", lua);
      const double ratio = ours / lua;
      std::snprintf(ratioText, sizeof ratioText, "%.1fx", ratio);
      verdict = ratio <= kGoalRatio ? "met" : "NOT met";
      if (ratio > kGoalRatio) allMet = false;
    }
    if (python > 0) std::snprintf(pyText, sizeof pyText, "%.3f", python);
    std::printf("%-30s %10.3f %10s %10s %10s %7.0fx  %s (result %.17g)\n", p.name, ours, luaText, pyText, ratioText,
                kGoalRatio, verdict, value);
  }
  std::printf("\nAll times are processor time of the program alone, without start-up.\n");
  return allMet ? 0 : 1;
}
