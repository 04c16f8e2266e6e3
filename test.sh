#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer and UBSan, runs every test.
set -euo pipefail
cd "$(dirname "$0")"
. tools/deps.sh
qel_install_packages $QEL_BUILD_PACKAGES $QEL_TEST_PACKAGES
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQEL_SANITIZE=ON -DQEL_TESTS=ON ${QEL_CMAKE_OPTIONS:-} > /dev/null
cmake --build build-test -j "${QEL_JOBS:-$(nproc)}"
export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR="$(mktemp -d)"
export ASAN_OPTIONS=detect_leaks=0
export UBSAN_OPTIONS=print_stacktrace=1
trap 'rm -rf "$XDG_RUNTIME_DIR"' EXIT
cd build-test
ctest --output-on-failure -j "${QEL_JOBS:-$(nproc)}" --timeout 300
