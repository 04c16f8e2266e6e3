#!/usr/bin/env bash
# clang-tidy (.clang-tidy) and cppcheck (tools/cppcheck.supp) over the project's own sources with
# the test build's compile database; any finding fails. `bash test.sh` makes that build first.
#   tools/lint.sh [BUILD_DIR] [tidy|cppcheck]     (default build-test, both checks)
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
if [ "$only" != cppcheck ]; then
  echo "== clang-tidy ($(wc -l < "$out/layers.txt") files)"
  # One process a file, each file's findings kept apart so that they print whole.
  rm -rf "$out/tidy" && mkdir -p "$out/tidy"
  xargs -a "$out/layers.txt" -P "$jobs" -I{} sh -c \
    'clang-tidy-14 -p "$1" -quiet --header-filter="$2" "$3" > "$1/tidy/$(echo "$3" | tr / _).log" 2>&1' \
    _ "$out" "$ours" {} || status=1
  cat "$out/tidy/"*.log | grep -v '^[0-9]* warnings\? \(and [0-9]* errors\? \)\?generated\.$' || true
fi

if [ "$only" != tidy ]; then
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
