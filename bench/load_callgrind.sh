#!/bin/sh
# Instructions of the full-scale file load, counted by callgrind:
#   bench/load_callgrind.sh [BUILD]        (BUILD: a Release tree, build-rel by default)
# 1. the program (BUILD/qel) from exec to the start of its first tick, started
#    with the full-scale file (BUILD/bench/qel_fullscale) and, of that, its
#    LoadSaveConfig; the nodes' ports are on loopback with nothing listening;
# 2. the whole of bench_load (one save and five loads of the same file) and,
#    of that, one load's LoadSaveConfig; then the ratio of the two loads.
# Instruction counts do not move with the machine's load.
set -eu
build=${1:-build-rel}
folder=$(mktemp -d "${TMPDIR:-/tmp}/qelload-XXXXXX")
trap 'rm -rf "$folder"' EXIT
mkdir -m 700 "$folder/runtime"
"$build/bench/qel_fullscale" "$folder" >/dev/null

out="$folder/qel.callgrind"
QEL_HOME="$folder" QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$folder/runtime" \
  QEL_INSTANCE="qel-load-callgrind-$$" \
  valgrind --tool=callgrind --callgrind-out-file="$out" --dump-before='RunLoop::Tick()' \
  "$build/qel" "$folder/configs/fullscale.qel" >/dev/null 2>"$folder/valgrind.log" &
pid=$!
# The first dump is exec to the first tick; 10 minutes at most.
n=0
while [ ! -s "$out.1" ] && [ $n -lt 600 ] && kill -0 $pid 2>/dev/null; do
  sleep 1
  n=$((n + 1))
done
sleep 1
kill $pid 2>/dev/null || true
wait $pid 2>/dev/null || true
if [ ! -s "$out.1" ]; then
  echo "no tick reached; see the valgrind log:" >&2
  cat "$folder/valgrind.log" >&2
  exit 1
fi
total=$(sed -n 's/^summary: //p' "$out.1")
load=$(callgrind_annotate --inclusive=yes --threshold=100 "$out.1" 2>/dev/null |
  grep -m1 'LoadSaveConfig(' | awk '{gsub(",", "", $1); print $1}')
echo "program, exec to first tick: $total instructions (LoadSaveConfig $load)"

# A dump before each CloseConfig: the third part holds the second load alone.
out="$folder/bench.callgrind"
valgrind --tool=callgrind --callgrind-out-file="$out" --dump-before='CloseConfig()' "$build/bench/bench_load" \
  >/dev/null 2>&1 || true
whole=0
for part in "$out" "$out".*; do
  whole=$((whole + $(sed -n 's/^summary: //p' "$part")))
done
one=$(callgrind_annotate --inclusive=yes --threshold=100 "$out.3" 2>/dev/null |
  grep -m1 'LoadSaveConfig(' | awk '{gsub(",", "", $1); print $1}')
echo "bench_load: $whole instructions (one load, LoadSaveConfig $one)"
echo "program's load / bench's load: $(awk "BEGIN { printf \"%.2f\", $load / $one }")"
