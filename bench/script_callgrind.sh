#!/bin/sh
# Instructions of each of the script bench's programs, counted by callgrind
# (which does not move with the machine's load), beside Lua 5.4 and python3
# on the same algorithm:
#   bench/script_callgrind.sh [BUILD]      (BUILD: a Release tree, build-rel by default)
# Ours: BUILD/bench/bench_script --ours N, counting only the run of the script
# (load and execution). Lua and Python: lua5.4 and python3 on the same
# program as a file, less what each takes on an empty file.
set -eu
build=${1:-build-rel}
folder=$(mktemp -d "${TMPDIR:-/tmp}/qelscript-XXXXXX")
trap 'rm -rf "$folder"' EXIT
count() {
  out="$folder/cg.out"
  rm -f "$out"
  valgrind --tool=callgrind --callgrind-out-file="$out" "$@" >/dev/null 2>"$folder/valgrind.log" || {
    cat "$folder/valgrind.log" >&2
    exit 1
  }
  sed -n 's/^summary: //p' "$out"
}
: >"$folder/empty.lua"
: >"$folder/empty.py"
luaEmpty=$(count lua5.4 "$folder/empty.lua")
pyEmpty=$(count /usr/bin/python3 -S "$folder/empty.py")
ratio() { awk "BEGIN { printf \"%.2fx\", $1 / $2 }"; }
printf '%-36s %14s %14s %14s %9s %9s\n' program ours lua5.4 python3 ours/lua ours/py
programs=$("$build/bench/bench_script" --count)
n=1
while [ "$n" -le "$programs" ]; do
  name=$("$build/bench/bench_script" --ours $n | sed 's/: .*//')
  ours=$(count --toggle-collect='*RunOurs*' "$build/bench/bench_script" --ours $n)
  "$build/bench/bench_script" --lua $n >"$folder/p.lua"
  "$build/bench/bench_script" --python $n >"$folder/p.py"
  lua=$(($(count lua5.4 "$folder/p.lua") - luaEmpty))
  py=$(($(count /usr/bin/python3 -S "$folder/p.py") - pyEmpty))
  printf '%-36s %14s %14s %14s %9s %9s\n' "$name" "$ours" "$lua" "$py" "$(ratio "$ours" "$lua")" "$(ratio "$ours" "$py")"
  n=$((n + 1))
done
