#!/usr/bin/env bash
# Installs what is missing, builds a release build and starts QEL on the
# demonstration configuration. Headless: QT_QPA_PLATFORM=offscreen bash run.sh
set -euo pipefail
cd "$(dirname "$0")"
. tools/deps.sh
qel_install_packages $QEL_BUILD_PACKAGES
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DQEL_TESTS=OFF > /dev/null
cmake --build build -j "$(nproc)"
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No display found: running headless (QT_QPA_PLATFORM=offscreen); the web server shows the screen."
  export QT_QPA_PLATFORM=offscreen
fi
exec build/qel configs/examples/example.qel "$@"
