#!/usr/bin/env bash
# Builds the fuzz harnesses of tests/fuzz with clang's libFuzzer and
# AddressSanitizer in build-fuzz, then runs each for the given number of
# seconds (default 60), starting from its stored corpus. New inputs go to
# build-fuzz/corpus/<name>; a crash stops the run with the harness's report
# and the input in build-fuzz/crash-<name>-*.
#   tools/fuzz.sh [SECONDS] [harness...]
#   QEL_FUZZ_MERGE=1 tools/fuzz.sh 60   also merges what was found into the
#                                       stored corpus (smallest inputs kept)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
shift || true
. tools/deps.sh
qel_install_packages $QEL_BUILD_PACKAGES $QEL_FUZZ_PACKAGES
jobs="${QEL_FUZZ_JOBS:-2}"
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQEL_FUZZ=ON -DQEL_TESTS=OFF \
      -DQEL_BENCH=OFF -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ > /dev/null
names=("$@")
if [ ${#names[@]} -eq 0 ]; then
  for f in tests/fuzz/*_fuzz.cpp; do names+=("$(basename "$f" .cpp)"); done
fi
cmake --build build-fuzz -j "$jobs" --target "${names[@]}"
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1"
export QT_QPA_PLATFORM=offscreen
status=0
for name in "${names[@]}"; do
  found="build-fuzz/corpus/$name"
  mkdir -p "$found"
  echo "== $name: $seconds s"
  if ! build-fuzz/fuzz/"$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -max_len=4096 \
        -print_final_stats=1 -artifact_prefix="build-fuzz/crash-$name-" "$found" "tests/fuzz/corpus/$name" \
        2> "build-fuzz/$name.log"; then
    tail -60 "build-fuzz/$name.log"
    echo "== $name: FAILED (input in build-fuzz/crash-$name-*)"
    status=1
    continue
  fi
  grep -E "stat::number_of_executed_units|cov: " "build-fuzz/$name.log" | tail -2
  if [ "${QEL_FUZZ_MERGE:-0}" = 1 ]; then
    build-fuzz/fuzz/"$name" -merge=1 -max_len=4096 "tests/fuzz/corpus/$name" "$found" 2>> "build-fuzz/$name.log"
  fi
done
exit $status
