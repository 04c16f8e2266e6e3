#!/bin/sh
# Instructions of the live full-scale plant, counted by callgrind:
#   bench/fullscale_callgrind.sh [BUILD] [TICKS] [WARM_TICKS]
# (BUILD: a Release tree, build-rel by default; 20 ticks after 30). The
# program of bench_fullscale serves the live plant (its slaves moving, a
# browser once a second) under callgrind; after the warm ticks its counts
# are zeroed and after TICKS more dumped. Prints the main thread's
# instructions per tick and, of those, the paints' (Qt's paint of the
# windows, QWidgetRepaintManager::paintAndFlush) and the screen capture's,
# then the main thread's functions of most instructions of their own.
# Under callgrind the ticks come every 2 s (each instrument moves once or
# twice a tick, a Graph gets a dozen records), the same for any build, so
# the counts compare builds but are not those of a 0.1 s tick; instruction
# counts do not move with the machine's load.
set -eu
build=${1:-build-rel}
ticks=${2:-20}
warm=${3:-30}
folder=$(mktemp -d "${TMPDIR:-/tmp}/qelpaint-XXXXXX")
# With QEL_BENCH_KEEP set, the counts are kept (the folder is printed).
if [ -n "${QEL_BENCH_KEEP:-}" ]; then echo "counts kept in $folder"; else trap 'rm -rf "$folder"' EXIT; fi
out="$folder/live.callgrind"
"$build/bench/bench_fullscale" --callgrind "$out" "$ticks" --warm "$warm" >"$folder/bench.log"
counted=$(sed -n 's/^TICKS //p' "$folder/bench.log")
# The dump of the counted ticks, thread 1 (the main thread).
main=$(ls "$out".*-01 | head -n 1)
inclusive() {
  callgrind_annotate --inclusive=yes --threshold=100 "$main" 2>/dev/null | grep -m1 "$1" |
    awk '{gsub(",", "", $1); print $1}'
}
total=$(sed -n 's/^summary: //p' "$main")
paint=$(inclusive 'QWidgetRepaintManager::paintAndFlush()')
capture=$(inclusive 'TMainForm::CaptureScreen(')
per() { awk "BEGIN { printf \"%.2f M\", ${1:-0} / $counted / 1e6 }"; }
echo "main thread, $counted ticks: $(per "$total") instructions a tick;" \
  "paints $(per "$paint"), screen capture $(per "$capture")"
callgrind_annotate --inclusive=no --threshold=100 "$main" 2>/dev/null | sed -n '/file:function/,$p' | sed -n 3,27p
