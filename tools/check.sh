#!/usr/bin/env bash
# What CI runs, for a check before pushing: the formatting, the sanitizer build and its tests,
# clang-tidy, cppcheck and the limits over that build, and a Release build and its tests, both
# builds with warnings as errors. QEL_JOBS (default: every core) bounds the builds and the tests.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="${QEL_JOBS:-$(nproc)}"
export QEL_JOBS="$jobs" QEL_LINT_JOBS="${QEL_LINT_JOBS:-$jobs}"

echo "== format"
git ls-files -z '*.cpp' '*.h' '*.c' | xargs -0 clang-format --dry-run --Werror

echo "== sanitizer build and tests"
QEL_CMAKE_OPTIONS="-DQEL_WERROR=ON ${QEL_CMAKE_OPTIONS:-}" bash test.sh

echo "== clang-tidy, cppcheck and the limits"
bash tools/lint.sh build-test

echo "== Release build and tests"
cmake -S . -B build-ci-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DQEL_TESTS=ON -DQEL_WERROR=ON \
  ${QEL_CMAKE_OPTIONS:-} > /dev/null
cmake --build build-ci-release -j "$jobs"
export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR="$(mktemp -d)"
trap 'rm -rf "$XDG_RUNTIME_DIR"' EXIT
(cd build-ci-release && ctest --output-on-failure -j "$jobs" --timeout 300)
