#!/bin/sh
# Instructions of the script bench's four programs, counted by callgrind
# (which does not move with the machine's load):
#   bench/script_callgrind.sh [BUILD]      (BUILD: a Release tree, build-rel by default)
# Ours: BUILD/bench/bench_script --ours N, counting only the run of the script
# (load and execution). Lua: lua5.4 on the same program as a file, less what
# lua5.4 takes on an empty file.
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
luaEmpty=$(count lua5.4 "$folder/empty.lua")
printf '%-32s %14s %14s %8s\n' program ours lua5.4 ours/lua
for n in 1 2 3 4; do
  name=$("$build/bench/bench_script" --ours $n | sed 's/: .*//')
  ours=$(count --toggle-collect='*RunOurs*' "$build/bench/bench_script" --ours $n)
  "$build/bench/bench_script" --lua $n >"$folder/p.lua"
  lua=$(($(count lua5.4 "$folder/p.lua") - luaEmpty))
  printf '%-32s %14s %14s %7.1fx\n' "$name" "$ours" "$lua" "$(awk "BEGIN { print $ours / $lua }")"
done
