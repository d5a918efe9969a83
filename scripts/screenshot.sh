#!/usr/bin/env bash
# Makes docs/screenshot.png from the real program: run in Xvfb, one press, then one drag
# (whose own press counts too, so the picture shows 2). Works from any directory.
set -euo pipefail
# The absolute path first: the script runs itself again under xvfb-run after the cd.
script=$(readlink -f "${BASH_SOURCE[0]}")
cd "$(dirname "$script")/.."

if [ "${1:-}" != "--inside" ]; then
  scripts/deps.sh check
  scripts/build-program.sh
  # -noreset: the server must not reset while xdotool's short connections come and go.
  exec xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" bash "$script" --inside
fi

top_level_windows() {
  xwininfo -root -children | awk '/^ +0x[0-9a-f]+ / { print $1 }' | sort
}
# The server is fresh: the windows that are new once the program runs are the program's.
before=$(top_level_windows)
build/run/src/cairo-sketch &
sketch=$!
trap 'kill $sketch 2>/dev/null || true' EXIT
window=
for _ in $(seq 100); do
  window=$(comm -13 <(echo "$before") <(top_level_windows) | head -n 1)
  [ -n "$window" ] && xwininfo -id "$window" | grep -q 'Map State: IsViewable' && break
  window=
  sleep 0.1
done
[ -n "$window" ] || { echo "the sketch's window did not appear" >&2; exit 1; }

# Without a window manager the kit puts the window at (0, 0) as it appears: make sure it
# is there, and wait until the server says so.
xdotool windowmove "$window" 0 0
position() { xwininfo -id "$window" | awk '/Absolute upper-left [XY]/ { printf "%s ", $4 }'; }
for _ in $(seq 50); do
  [ "$(position)" = "0 0 " ] && break
  sleep 0.1
done
[ "$(position)" = "0 0 " ] || { echo "the window stays at $(position)" >&2; exit 1; }
sleep 0.5

# Window coordinates from here on.
xdotool mousemove --window "$window" 700 200 click 1 sleep 0.2
# A wave of short segments, one motion event each.
points=$(awk 'BEGIN { for (i = 0; i <= 60; i++) printf "%d %d\n", 120 + i * 13, 560 + 90 * sin(i / 5) }')
first=$(echo "$points" | head -n 1)
# shellcheck disable=SC2086 # two coordinates
xdotool mousemove --window "$window" $first mousedown 1
echo "$points" | tail -n +2 | while read -r px py; do
  xdotool mousemove --window "$window" "$px" "$py" sleep 0.02
done
xdotool mouseup 1 sleep 0.5
shot=build/run/screenshot.png
import -window "$window" "$shot"
xdotool key Escape
wait "$sketch"
trap - EXIT

# Every pixel of the picture's border is the canvas's grey or drawing over it (brighter),
# never the black of pixels outside the window or the screen.
size=$(identify -format '%wx%h' "$shot")
[ "$size" = 1024x768 ] || { echo "the picture is $size, not 1024x768" >&2; exit 1; }
for edge in 1024x1+0+0 1024x1+0+767 1x768+0+0 1x768+1023+0; do
  darkest=$(convert "$shot" -crop "$edge" +repage -colorspace gray -format '%[fx:round(255*minima)]' info:)
  if [ "$darkest" -lt 90 ]; then
    echo "the picture's edge $edge has a pixel of grey $darkest, darker than the canvas" >&2
    exit 1
  fi
done
cp "$shot" docs/screenshot.png
echo "wrote docs/screenshot.png"
