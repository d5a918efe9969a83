#!/usr/bin/env bash
# Makes docs/screenshot.png from the real program: run in Xvfb, one press, one drag.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh test
cmake --log-level=WARNING -S . -B build/run -DCMAKE_BUILD_TYPE=Release -DSKETCH_TESTS=OFF -DSKETCH_BENCHMARKS=OFF
cmake --build build/run --target cairo-sketch -j "$(nproc)"

if [ "${1:-}" != "--inside" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" "$0" --inside
fi

build/run/src/cairo-sketch &
sketch=$!
trap 'kill $sketch 2>/dev/null || true' EXIT
# The sketch's window is the only one on this fresh server (freeglut sets no _NET_WM_PID).
window=
for _ in $(seq 100); do
  window=$(xdotool search --onlyvisible --name '^$' 2>/dev/null | head -n 1 || true)
  [ -n "$window" ] && break
  sleep 0.1
done
[ -n "$window" ] || { echo "the sketch's window did not appear" >&2; exit 1; }
xdotool windowmove --sync "$window" 0 0
sleep 0.5
xdotool mousemove 700 200 click 1 sleep 0.2
# A wave of short segments, one motion event each.
points=$(awk 'BEGIN { for (i = 0; i <= 60; i++) printf "%d %d\n", 120 + i * 13, 560 + 90 * sin(i / 5) }')
first=$(echo "$points" | head -n 1)
xdotool mousemove $first mousedown 1
echo "$points" | tail -n +2 | while read -r px py; do
  xdotool mousemove "$px" "$py" sleep 0.02
done
xdotool mouseup 1 sleep 0.5
import -window root -crop 1024x768+0+0 +repage docs/screenshot.png
xdotool key Escape
wait "$sketch"
trap - EXIT
echo "wrote docs/screenshot.png"
