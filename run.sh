#!/usr/bin/env bash
# Installs what is missing, builds a release build and starts QEL on the
# demonstration configuration, with the Modbus TCP simulator that its Modbus
# node polls (127.0.0.1:5020); the simulator stops when the program ends.
# Headless (a 1280 x 1024 screen): QT_QPA_PLATFORM=offscreen bash run.sh
set -euo pipefail
cd "$(dirname "$0")"
. tools/deps.sh
qel_install_packages $QEL_BUILD_PACKAGES python3 python3-pymodbus python3-serial
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DQEL_TESTS=OFF > /dev/null
cmake --build build -j "$(nproc)"
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No display found: running headless; the web server shows the screen on http://127.0.0.1:4321/"
  export QT_QPA_PLATFORM=offscreen
fi

/usr/bin/python3 tools/modbus_sim.py 5020 &
SIM_PID=$!
QEL_PID=""
stop_all() {
  [ -n "$QEL_PID" ] && kill -TERM "$QEL_PID" 2>/dev/null || true
  kill -TERM "$SIM_PID" 2>/dev/null || true
  wait "$SIM_PID" 2>/dev/null || true
}
trap stop_all EXIT

build/qel configs/examples/example.qel "$@" &
QEL_PID=$!
# A signal to this script is passed on to the program, which shuts down in
# order; the simulator goes when the program has ended.
trap 'kill -TERM "$QEL_PID" 2>/dev/null || true' INT TERM HUP
set +e
while :; do
  wait "$QEL_PID"
  status=$?
  kill -0 "$QEL_PID" 2>/dev/null || break
done
QEL_PID=""
exit "$status"
