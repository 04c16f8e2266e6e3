#!/usr/bin/env bash
# clang-tidy (.clang-tidy) and cppcheck (tools/cppcheck.supp) over the project's own sources with
# the test build's compile database; any finding fails. `bash test.sh` makes that build first.
#   tools/lint.sh [BUILD_DIR] [tidy|cppcheck|limits]     (default build-test, all three)
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
build="${1:-build-test}"
only="${2:-}"
out="$build/lint"
mkdir -p "$out"
jobs="${QEL_LINT_JOBS:-$(nproc)}"

# One entry a project source (a file built in several targets is checked once; moc output and the
# fuzz-only mains are not ours), without the gcc-only flag clang's front end would warn about and
# without -Werror: the compiler's warnings are gcc's to give in the build, not clang's here.
/usr/bin/python3 - "$root" "$build/compile_commands.json" "$out/compile_commands.json" \
  "$out/sources.txt" <<'PY'
import json, os, shlex, subprocess, sys
root, src, dst, listing = sys.argv[1:]
ours = set(subprocess.run(["git", "-C", root, "ls-files", "*.cpp", "*.c"], check=True,
                          capture_output=True, text=True).stdout.split())
dropped = {"-Wno-restrict", "-Werror"}
seen, entries = set(), []
for e in json.load(open(src)):
    path = os.path.relpath(os.path.join(e["directory"], e["file"]), root)
    if path not in ours or path in seen:
        continue
    seen.add(path)
    args = [a for a in shlex.split(e["command"]) if a not in dropped]
    entries.append({"directory": e["directory"], "file": os.path.join(root, path),
                    "arguments": args})
json.dump(entries, open(dst, "w"), indent=1)
open(listing, "w").write("".join(os.path.relpath(e["file"], root) + "\n" for e in entries))
PY

# The layers' sources. The tests stay out: cppcheck takes GoogleTest's macros for syntax errors,
# and clang-tidy would take as long again.
grep -E '^(platform|base|nodes|script|events|pages|app)/' "$out/sources.txt" > "$out/layers.txt"
ours="^$root/(platform|base|nodes|script|events|pages|app|tests|bench|tools)/"

status=0
if [ -z "$only" ] || [ "$only" = limits ]; then
  echo "== limits"
  # The house's limits that neither tool knows: a source file of the program at most 1000 lines (a
  # test file's cases may run longer), a folder at most 40 sources directly (sub-folders by role
  # beyond that), and file names lower case, of letters, digits and '_' (that the words are joined
  # by '_' is the reviewer's to see), and enumerators named as constants are.
  /usr/bin/python3 - "$root" <<'PY' || status=1
import collections, os, re, subprocess, sys
root = sys.argv[1]
files = subprocess.run(["git", "-C", root, "ls-files", "*.cpp", "*.h", "*.c"], check=True,
                       capture_output=True, text=True).stdout.split()
faults = []
per_folder = collections.Counter()
for path in files:
    full = os.path.join(root, path)
    if not os.path.isfile(full):
        continue
    per_folder[os.path.dirname(path)] += 1
    with open(full, encoding="utf-8", errors="replace") as f:
        lines = sum(1 for _ in f)
    if lines > 1000 and not path.startswith("tests/"):
        faults.append(f"{path}: {lines} lines, more than 1000: split it by role")
    name = os.path.basename(path)
    if not re.fullmatch(r"[a-z][a-z0-9]*(_[a-z0-9]+)*\.(cpp|h|c)", name):
        faults.append(f"{path}: a file name is lower case, its words joined by '_'")
# Enumerators are named as constants are (kLikeThis, or a family's prefix: gkMeter270), or keep the
# system's own names: the port types, which scripts and files know.
system_names = {"ANALOGUE_IN", "ANALOGUE_OUT", "STATE", "DIGITAL_OUT", "DIGITAL_IN", "NODE_VAR", "QELVAR"}
enum_re = re.compile(r"\benum\s+(?:class\s+)?\w*\s*(?::\s*[\w:]+)?\s*\{([^}]*)\}", re.S)
for path in files:
    full = os.path.join(root, path)
    if not os.path.isfile(full):
        continue
    with open(full, encoding="utf-8", errors="replace") as f:
        text = re.sub(r"//[^\n]*", "", f.read())
    for m in enum_re.finditer(text):
        for item in m.group(1).split(","):
            name = item.split("=")[0].strip()
            if re.fullmatch(r"[A-Z][A-Z0-9_]+", name) and name not in system_names:
                faults.append(f"{path}: enumerator {name}: name it kLikeThis")
for folder, count in sorted(per_folder.items()):
    if count > 40:
        faults.append(f"{folder or '.'}/: {count} sources directly, more than 40: sub-folders by role")
print("\n".join(faults))
sys.exit(1 if faults else 0)
PY
fi
if [ "$only" != cppcheck ] && [ "$only" != limits ]; then
  echo "== clang-tidy ($(wc -l < "$out/layers.txt") files)"
  # One process a file, each file's findings kept apart so that they print whole.
  rm -rf "$out/tidy" && mkdir -p "$out/tidy"
  xargs -a "$out/layers.txt" -P "$jobs" -I{} sh -c \
    'clang-tidy-14 -p "$1" -quiet --header-filter="$2" "$3" > "$1/tidy/$(echo "$3" | tr / _).log" 2>&1' \
    _ "$out" "$ours" {} || status=1
  cat "$out/tidy/"*.log | grep -v '^[0-9]* warnings\? \(and [0-9]* errors\? \)\?generated\.$' || true
fi

if [ "$only" != tidy ] && [ "$only" != limits ]; then
  echo "== cppcheck"
  # Without the system's and Qt's headers (--library=qt knows Qt's macros): far quicker, and the
  # findings are the project's own.
  cppcheck --quiet --error-exitcode=1 -j "$jobs" --std=c++20 --language=c++ -I . --library=qt \
    --enable=warning,style,performance,portability --suppressions-list=tools/cppcheck.supp \
    --template='{file}:{line}: {severity}: {message} [{id}]' --file-list="$out/layers.txt" \
    2> "$out/cppcheck.log" || status=1
  grep -v '^ *^\?$' "$out/cppcheck.log" | grep ': \(error\|warning\|style\|performance\|portability\|information\): ' || true
fi
exit $status
