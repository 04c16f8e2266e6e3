// The script interpreter against Lua 5.4 and python3 on the same two
// programs, in the same run: a 10,000,000-pass arithmetic loop and a
// recursive fib(25). Prints each time, the ratio to Lua and the goal.
//   build-rel/bench/bench_script [passes]
// Lua 5.4 (lua5.4 on the PATH) and /usr/bin/python3 run as outside programs;
// a missing one leaves its column empty.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "script/parser.h"

extern char** environ;

namespace {

constexpr double kGoalRatio = 20.0;  // at most 20 times Lua 5.4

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
    {"loop s=s+i*i, n=10,000,000", "double s=0; int i; int n=10000000; for(i=0;i<n;i++){s=s+i*i;} result=s;",
     "local t=os.clock() local s=0 local n=10000000 for i=0,n-1 do s=s+i*i end print(os.clock()-t, s)",
     "import time\ndef main():\n  t=time.process_time()\n  s=0\n  n=10000000\n  for i in range(n):\n    s=s+i*i\n"
     "  print(time.process_time()-t, s)\nmain()\n"},
    {"fib(25)", "int fib(int n){ if(n<2){return(n);} return(fib(n-1)+fib(n-2)); } result=fib(25);",
     "local function fib(n) if n<2 then return n end return fib(n-1)+fib(n-2) end "
     "local t=os.clock() local f=fib(25) print(os.clock()-t, f)",
     "import time\ndef fib(n):\n  if n<2: return n\n  return fib(n-1)+fib(n-2)\n"
     "t=time.process_time()\nf=fib(25)\nprint(time.process_time()-t, f)\n"},
};

// Processor time of this thread, as the peers measure theirs.
double ProcessorSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// One run of our interpreter, in seconds; negative on error.
double RunOurs(const char* script, double& value) {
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
  const int passes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  PinToOneCore();
  std::printf("script interpreter, best of %d runs (lower is better)\n\n", passes);
  std::printf("%-28s %10s %10s %10s %10s %8s  %s\n", "program", "ours s", "lua5.4 s", "python3 s", "ours/lua", "goal",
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
      std::printf("%-28s script failed\n", p.name);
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
    std::printf("%-28s %10.3f %10s %10s %10s %7.0fx  %s (result %.17g)\n", p.name, ours, luaText, pyText, ratioText,
                kGoalRatio, verdict, value);
  }
  std::printf("\nAll times are processor time of the program alone, without start-up.\n");
  return allMet ? 0 : 1;
}
