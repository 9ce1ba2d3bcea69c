#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it on the default
# simulated fleet. Without a display it runs under Xvfb and saves a screenshot.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target DeviceConfigTool
prog=build/bin/DeviceConfigTool
if [ -n "${DISPLAY:-}" ]; then
  exec "$prog"
fi
shot="${SCREENSHOT:-$PWD/build/screenshot.png}"
seconds="${RUN_SECONDS:-15}"
display=":$((90 + RANDOM % 100))"
Xvfb "$display" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true' EXIT
sleep 1
DISPLAY="$display" "$prog" &
app=$!
sleep "$seconds"
DISPLAY="$display" import -window root "$shot" && echo "Screenshot of the window: $shot"
kill "$app" 2>/dev/null || true
wait "$app" 2>/dev/null || true
