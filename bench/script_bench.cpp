// The script interpreter against Lua 5.4 and python3 on the same programs,
// in the same run: fib(25) recursive, a 1,000,000-pass integer loop, an int
// array filled and summed, a char array filled, nested calls, a moving
// average, a while loop with an if/else chain, a scaling script run 100,000
// times and a bubble sort. Prints each time, the ratios and the goal.
//   build-rel/bench/bench_script [runs]
// Lua 5.4 (lua5.4 on the PATH) and /usr/bin/python3 run as outside programs;
// a missing one leaves its column empty.
// For instruction counts (bench/script_callgrind.sh runs them all):
//   build-rel/bench/bench_script --count           prints how many programs there are
//   build-rel/bench/bench_script --ours N          runs program N once, ours only
//   build-rel/bench/bench_script --lua N           prints program N's Lua text
//   build-rel/bench/bench_script --python N        prints program N's Python text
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

constexpr double kGoalRatio = 3.0;  // at most 3 times Lua 5.4, and no slower than python3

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
  // 0: a control script run once; else a scaling script run this many times
  // (its outer declarations once), as its owner would.
  int runs = 0;
};

// The same algorithm in each language: a fixed array where ours has one,
// a function where ours has a subroutine, the same arithmetic and order.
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
     "local t=os.clock() local n=0 local c={} for r=0,99 do for i=0,999 do c[i+1]=65+((i+r)%26) end "
     "c[1001]=0 n=n+c[r+1] end print(os.clock()-t, n)\n",
     "import time\ndef main():\n  t=time.process_time()\n  n=0\n  c=[0]*1001\n  for r in range(100):\n"
     "    for i in range(1000):\n      c[i]=65+((i+r)%26)\n    c[1000]=0\n    n=n+c[r]\n"
     "  print(time.process_time()-t, n)\nmain()\n"},
    {"nested calls 3 subs x100,000",
     "int add3(int a,int b,int c){return(a+b+c);} int mul2(int a,int b){return((a*b)%1000);} "
     "int mix(int a,int b){return(add3(mul2(a,b),a,b)%10007);} "
     "int s=0; int i; for(i=0;i<100000;i++){s=(s+mix(i%1000,s%1000))%1000003;} result=s;",
     "local function add3(a,b,c) return a+b+c end local function mul2(a,b) return (a*b)%1000 end\n"
     "local function mix(a,b) return add3(mul2(a,b),a,b)%10007 end\n"
     "local t=os.clock() local s=0 for i=0,99999 do s=(s+mix(i%1000,s%1000))%1000003 end print(os.clock()-t, s)\n",
     "import time\ndef add3(a,b,c):\n  return a+b+c\ndef mul2(a,b):\n  return (a*b)%1000\n"
     "def mix(a,b):\n  return add3(mul2(a,b),a,b)%10007\n"
     "def main():\n  t=time.process_time()\n  s=0\n  for i in range(100000):\n    s=(s+mix(i%1000,s%1000))%1000003\n"
     "  print(time.process_time()-t, s)\nmain()\n"},
    {"moving average 1,000 doubles x20",
     "double x[1000]; double y[1000]; int i; int r; double acc; double t=0; "
     "for(i=0;i<1000;i++){x[i]=(i%37)*0.5;} "
     "for(r=0;r<20;r++){ acc=0; for(i=0;i<1000;i++){ acc=acc+x[i]; if(i>=8){acc=acc-x[i-8];} y[i]=acc/8; } "
     "t=t+y[999]; } result=t;",
     "local t0=os.clock() local x={} local y={} local t=0 for i=0,999 do x[i]=(i%37)*0.5 end\n"
     "for r=0,19 do local acc=0 for i=0,999 do acc=acc+x[i] if i>=8 then acc=acc-x[i-8] end y[i]=acc/8 end "
     "t=t+y[999] end print(os.clock()-t0, t)\n",
     "import time\ndef main():\n  t0=time.process_time()\n  x=[0.0]*1000\n  y=[0.0]*1000\n  t=0\n"
     "  for i in range(1000):\n    x[i]=(i%37)*0.5\n  for r in range(20):\n    acc=0\n"
     "    for i in range(1000):\n      acc=acc+x[i]\n      if i>=8:\n        acc=acc-x[i-8]\n      y[i]=acc/8\n"
     "    t=t+y[999]\n  print(time.process_time()-t0, t)\nmain()\n"},
    {"while with if/else chain 300,000",
     "int i=0; int a=0; int b=0; int c=0; while(i<300000){ if((i%3)==0){a=a+1;}else if((i%3)==1){b=b+2;}"
     "else{c=c+3;} i=i+1; } result=a+b+c;",
     "local t=os.clock() local i=0 local a=0 local b=0 local c=0 while i<300000 do if i%3==0 then a=a+1 "
     "elseif i%3==1 then b=b+2 else c=c+3 end i=i+1 end print(os.clock()-t, a+b+c)\n",
     "import time\ndef main():\n  t=time.process_time()\n  i=0\n  a=0\n  b=0\n  c=0\n  while i<300000:\n"
     "    if i%3==0:\n      a=a+1\n    elif i%3==1:\n      b=b+2\n    else:\n      c=c+3\n    i=i+1\n"
     "  print(time.process_time()-t, a+b+c)\nmain()\n"},
    {"scaling script x100,000 embedded",
     "int n=0; double v; n=n+1; v=((n%1000)*1.8)+32; if(v>1000){v=1000;}else{v=v-1;} result=v;",
     "local n=0 local function scale() local v n=n+1 v=((n%1000)*1.8)+32 if v>1000 then v=1000 else v=v-1 end "
     "return v end\nlocal t=os.clock() local r for k=1,100000 do r=scale() end print(os.clock()-t, r)\n",
     "import time\nn=0\ndef scale():\n  global n\n  n=n+1\n  v=((n%1000)*1.8)+32\n  if v>1000:\n    v=1000\n"
     "  else:\n    v=v-1\n  return v\ndef main():\n  t=time.process_time()\n  for k in range(100000):\n"
     "    r=scale()\n  print(time.process_time()-t, r)\nmain()\n",
     100000},
    {"bubble sort 400 ints",
     "int a[400]; int i; int j; int t; int n=400; for(i=0;i<n;i++){a[i]=((i*7919)%400);} "
     "for(i=0;i<(n-1);i++){ for(j=0;j<((n-1)-i);j++){ if(a[j]>a[j+1]){t=a[j];a[j]=a[j+1];a[j+1]=t;} } } "
     "result=a[0]+a[399]+a[200];",
     "local t0=os.clock() local a={} local n=400 for i=0,n-1 do a[i]=(i*7919)%400 end\n"
     "for i=0,n-2 do for j=0,n-2-i do if a[j]>a[j+1] then local t=a[j] a[j]=a[j+1] a[j+1]=t end end end\n"
     "print(os.clock()-t0, a[0]+a[399]+a[200])\n",
     "import time\ndef main():\n  t0=time.process_time()\n  n=400\n  a=[0]*n\n  for i in range(n):\n"
     "    a[i]=(i*7919)%400\n  for i in range(n-1):\n    for j in range(n-1-i):\n      if a[j]>a[j+1]:\n"
     "        t=a[j]\n        a[j]=a[j+1]\n        a[j+1]=t\n  print(time.process_time()-t0, a[0]+a[399]+a[200])\n"
     "main()\n"},
};

// Processor time of this thread, as the peers measure theirs.
double ProcessorSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// One run of our interpreter, in seconds; negative on error. Kept a
// function of its own so callgrind can count it alone.
__attribute__((noinline)) double RunOurs(const char* script, int runs, double& value) {
  BenchHost host;
  host.files["bench.qsa"] = script;
  Parser parser(&host);
  const double t0 = ProcessorSeconds();
  if (!parser.Load("bench.qsa", runs > 0 ? smEmbedded : smWindow)) return -1;
  if (runs > 0) {
    for (int run = 0; run < runs; ++run) value = parser.Run(0);
  } else {
    parser.Execute();
    if (parser.SymbolCount() > 0) value = parser.Symbol(0).value;
  }
  const double t = ProcessorSeconds() - t0;
  if (parser.HasError() || parser.SymbolCount() < 1) return -1;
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
  if (argc > 1 && std::strcmp(argv[1], "--count") == 0) {
    std::printf("%d\n", kCount);
    return 0;
  }
  if (argc > 2 && argv[1][0] == '-') {
    const int n = std::atoi(argv[2]);
    if (n < 1 || n > kCount) {
      std::fprintf(stderr, "program number 1..%d\n", kCount);
      return 2;
    }
    const Program& p = kPrograms[n - 1];
    if (std::strcmp(argv[1], "--lua") == 0 || std::strcmp(argv[1], "--python") == 0) {
      std::fputs(argv[1][2] == 'l' ? p.lua : p.python, stdout);
      return 0;
    }
    if (std::strcmp(argv[1], "--ours") != 0) {
      std::fprintf(stderr, "--ours, --lua or --python\n");
      return 2;
    }
    double value = 0;
    const double t = RunOurs(p.script, p.runs, value);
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
  std::printf("%-34s %9s %9s %9s %9s %9s  %s\n", "program", "ours s", "lua5.4 s", "python3 s", "ours/lua", "ours/py",
              "goal (<= 3x lua, <= 1x python)");
  bool allMet = true;
  for (const Program& p : kPrograms) {
    // Runs alternate, so a busy spell of the machine reaches all three; the
    // best run of each counts.
    double value = 0, ours = -1, lua = -1, python = -1;
    auto keepBest = [](double& best, double t) {
      if (t > 0 && (best < 0 || t < best)) best = t;
    };
    for (int pass = 0; pass < passes; ++pass) {
      keepBest(ours, RunOurs(p.script, p.runs, value));
      keepBest(lua, RunPeer("lua5.4", "-e", p.lua));
      keepBest(python, RunPeer("/usr/bin/python3", "-c", p.python));
    }
    if (ours < 0) {
      std::printf("%-34s script failed\n", p.name);
      allMet = false;
      continue;
    }
    char luaText[32] = "-", pyText[32] = "-", ratioText[32] = "-", pyRatioText[32] = "-";
    bool met = lua > 0 && python > 0;
    if (lua > 0) {
      std::snprintf(luaText, sizeof luaText, "%.3f", lua);
      std::snprintf(ratioText, sizeof ratioText, "%.1fx", ours / lua);
      met = met && ours / lua <= kGoalRatio;
    }
    if (python > 0) {
      std::snprintf(pyText, sizeof pyText, "%.3f", python);
      std::snprintf(pyRatioText, sizeof pyRatioText, "%.2fx", ours / python);
      met = met && ours <= python;
    }
    if (!met) allMet = false;
    std::printf("%-34s %9.3f %9s %9s %9s %9s  %s (result %.17g)\n", p.name, ours, luaText, pyText, ratioText,
                pyRatioText, lua > 0 && python > 0 ? (met ? "met" : "NOT met") : "no peer", value);
  }
  std::printf("\nAll times are processor time of the program alone, without start-up.\n");
  return allMet ? 0 : 1;
}
