#!/usr/bin/env bash
# Builds the benchmarks as users build the program (the project's default RelWithDebInfo
# flags, no -march) and runs them all, then prints each figure as a ratio to its baseline
# measured in the same run, with PASS or MISS per target. The medians of repeated, randomly
# interleaved runs are compared, since the machines are shared. Benchmarks are no gate: the
# script fails only when a build or a run fails.
# The pacing benchmark runs real windows on an X server of its own (Xvfb), never the user's.
# Each pacing figure is given as the median of its runs and its worst run (the lowest frame
# rate, the most CPU, the most ticks missed, the slowest to follow a change of rate), since a
# figure one run reaches is no figure of the program's.
#   BENCH_REPETITIONS          runs of each benchmark (default 20)
#   BENCH_PACING_REPETITIONS   runs of each pacing case, about 3.5 s each, twice that where
#                              a run of the bare program is paired with it (default 5)
#   BENCH_LATENCY_REPETITIONS  runs of each latency case, 150 motions each (default 3)
#   BENCH_FILTER               run only the benchmarks matching this regular expression
#   BENCH_LONG=1               also 3-minute pacing runs in retrace and retrace-strict (one
#                              run each, about 9 minutes more)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh test

repetitions=${BENCH_REPETITIONS:-20}
pacing_repetitions=${BENCH_PACING_REPETITIONS:-5}
latency_repetitions=${BENCH_LATENCY_REPETITIONS:-3}
filter=${BENCH_FILTER:-.}
build=build/bench

# Flags from the environment (CXXFLAGS=-march=...) are cleared: the figures are for the
# distribution's compiler defaults, where the conversion picks its path at run time.
cmake --log-level=WARNING -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS= -DCMAKE_CXX_FLAGS= -DSKETCH_TESTS=ON -DSKETCH_BENCHMARKS=ON
cmake --build "$build" --target export_bench sketch_bench pacing_bench latency_bench -j "$(nproc)"

# run PROGRAM RUNS [ARGUMENTS...], started through the command in $launch, if any.
launch=()
run() {
  local program=$1 runs=$2
  shift 2
  echo "running $program ($runs runs of each benchmark)..."
  # The full tables go to a log; the summary below reads the JSON report.
  if ! "${launch[@]}" "$build/bench/$program" --benchmark_filter="$filter" \
    --benchmark_repetitions="$runs" --benchmark_report_aggregates_only=true \
    --benchmark_enable_random_interleaving=true \
    --benchmark_out="$build/$program.json" --benchmark_out_format=json "$@" \
    >"$build/$program.log" 2>&1; then
    tail -n 20 "$build/$program.log" >&2
    echo "$program failed; its output is in $build/$program.log" >&2
    exit 1
  fi
}
run export_bench "$repetitions" --benchmark_min_time=0.2
run sketch_bench "$repetitions" --benchmark_min_time=0.3
# Each case starts a program in a window: one iteration, a fixed wall time.
# The screen holds the largest window the cases grow to.
launch=(xvfb-run -a -s "-screen 0 2560x1600x24")
run pacing_bench "$pacing_repetitions"
run latency_bench "$latency_repetitions"

# The median real time of one benchmark, in nanoseconds, from a JSON report (one key per
# line); empty when the benchmark did not run.
median() {
  awk -v want="$2" '
    /"run_name":/ { split($0, q, "\""); name = q[4] }
    /"aggregate_name":/ { split($0, q, "\""); aggregate = q[4] }
    /"real_time":/ { t = $2; sub(",", "", t) }
    /"time_unit":/ {
      split($0, q, "\""); unit = q[4]
      if (name == want && aggregate == "median") {
        scale = unit == "us" ? 1e3 : unit == "ms" ? 1e6 : unit == "s" ? 1e9 : 1
        printf "%.6g\n", t * scale
        exit
      }
    }' "$1"
}

# One statistic (median, min or max) of a user counter of one benchmark, or its only value
# where it ran once; empty when the benchmark did not run or did not report it.
stat() {
  awk -v want="$2" -v key="\"$3\":" -v which="$4" '
    /"run_name":/ { split($0, q, "\""); name = q[4]; aggregate = "" }
    /"aggregate_name":/ { split($0, q, "\""); aggregate = q[4] }
    $1 == key && name == want && (aggregate == which || aggregate == "") {
      v = $2; sub(",", "", v); printf "%.6g\n", v
      exit
    }' "$1"
}
counter() { stat "$1" "$2" "$3" median; }

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
duration() {
  awk -v t="$1" 'BEGIN {
    if (t < 1e3) printf "%.1f ns", t; else if (t < 1e6) printf "%.1f us", t / 1e3
    else printf "%.2f ms", t / 1e6 }'
}
verdict() { awk -v r="$1" -v limit="$2" 'BEGIN { print (r <= limit ? "PASS" : "MISS") }'; }
at_least() { awk -v r="$1" -v floor="$2" 'BEGIN { print (r >= floor ? "PASS" : "MISS") }'; }
within() {
  awk -v r="$1" -v low="$2" -v high="$3" 'BEGIN { print (r >= low && r <= high ? "PASS" : "MISS") }'
}

export_json=$build/export_bench.json
sketch_json=$build/sketch_bench.json
echo
echo "CPU: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //')"
echo "conversion path: $(grep -m1 '"conversion path"' "$export_json" | cut -d'"' -f4)"
echo "GL renderer: $(grep -m1 '"GL renderer"' "$sketch_json" | cut -d'"' -f4)"
echo "medians of $repetitions runs, real time; full tables in $build/*.log"

echo
echo "RGBA export, as ratios to a memcpy of the same bytes:"
printf "  %-10s %12s %12s %17s %21s\n" size memcpy getPixels getPixels/memcpy "per-byte loop/memcpy"
for size in 1/1 7/3 1024/768 4096/4096; do
  w=${size%/*} h=${size#*/}
  key="w:$w/h:$h/real_time"
  base=$(median "$export_json" "memcpy/$key")
  subject=$(median "$export_json" "getPixels/$key")
  loop=$(median "$export_json" "path:portable/$key")
  [ -n "$base" ] && [ -n "$subject" ] || continue
  printf "  %-10s %12s %12s %17s %21s\n" "${w}x$h" "$(duration "$base")" "$(duration "$subject")" \
    "$(ratio "$subject" "$base")" "${loop:+$(ratio "$loop" "$base")}"
done
base=$(median "$export_json" "memcpy/w:1024/h:768/real_time")
for path in $(grep -o '"run_name": "path:[a-z0-9]*/w:1024/h:768' "$export_json" | sort -u |
  sed 's/.*path:\([a-z0-9]*\).*/\1/'); do
  t=$(median "$export_json" "path:$path/w:1024/h:768/real_time")
  echo "  path $path at 1024x768: $path/memcpy = $(ratio "$t" "$base")"
done
subject=$(median "$export_json" "getPixels/w:1024/h:768/real_time")
if [ -n "$base" ] && [ -n "$subject" ]; then
  r=$(ratio "$subject" "$base")
  echo "target 1: getPixels/memcpy = $r at 1024x768 (limit 1.20) $(verdict "$r" 1.20)"
fi

echo
floor=$(median "$sketch_json" "frameFloor/real_time")
frame=$(median "$sketch_json" "sketchFrame/real_time")
if [ -n "$floor" ] && [ -n "$frame" ]; then
  r=$(ratio "$frame" "$floor")
  echo "frame: sketch $(duration "$frame"), floor (upload and draw only) $(duration "$floor")"
  copying=$(median "$sketch_json" "floorWithCopy/real_time")
  if [ -n "$copying" ]; then
    echo "  floor plus a memcpy of the canvas's bytes: floorWithCopy/floor = $(ratio "$copying" "$floor")"
    echo "  sketch against that: frame/floorWithCopy = $(ratio "$frame" "$copying")"
  fi
  converting=$(median "$sketch_json" "floorWithConversion/real_time")
  [ -n "$converting" ] && echo "  floor plus the conversion alone (no cairo): floorWithConversion/floor = $(ratio "$converting" "$floor")"
  echo "target 2: frame/floor = $r (limit 1.10) $(verdict "$r" 1.10)"
fi
# Large windows, the canvas as large as the window: reported, no target.
for size in 1920/1080 2560/1600; do
  floor_at=$(median "$sketch_json" "frameFloorAt/$size/real_time")
  frame_at=$(median "$sketch_json" "sketchFrameAt/$size/real_time")
  if [ -n "$floor_at" ] && [ -n "$frame_at" ]; then
    echo "frame at ${size/\//x}: sketch $(duration "$frame_at"), floor $(duration "$floor_at"), frame/floor = $(ratio "$frame_at" "$floor_at")"
  fi
done

echo
pressed=$(median "$sketch_json" "mousePressed/real_time")
dragged=$(median "$sketch_json" "mouseDragged/real_time")
[ -n "$pressed" ] && echo "handler mousePressed (repaint and text): $(duration "$pressed") per call"
[ -n "$dragged" ] && echo "handler mouseDragged (one stroke): $(duration "$dragged") per call"

pacing_json=$build/pacing_bench.json
case_name() { echo "pacing/$1/iterations:1/manual_time"; }
pacing() { stat "$pacing_json" "$(case_name "$1")" "$2" "${3:-median}"; }
percent() { awk -v v="$1" 'BEGIN { printf "%.1f %%", v * 100 }'; }
fixed() { awk -v v="$1" -v d="$2" 'BEGIN { printf "%.*f", d, v }'; }
# Each driver the stand-in plays, as case:mode:display rate.
drivers="none:none:60 honoured:honoured:60 unadvertised:unadvertised:60 ignored:ignored:60
  queued:queued:60 retrace:retrace:60 retraceOml:retrace-oml:60 retraceStrict:retrace-strict:60
  retraceStrictOml:retrace-strict-oml:60 honoured75:honoured75:75 unreported75:unreported75:75
  retraceStrict_75:retrace-strict@75:75 retraceStrictOml_75:retrace-strict-oml@75:75
  honoured_30_reported:honoured@30-reported:30 honoured_30:honoured@30:30
  retraceStrict_30_reported:retrace-strict@30-reported:30 retraceStrict_30:retrace-strict@30:30
  honoured_144_reported:honoured@144-reported:144 honoured_144:honoured@144:144
  retraceStrict_144_reported:retrace-strict@144-reported:144
  retraceStrict_144:retrace-strict@144:144
  honoured_240_reported:honoured@240-reported:240 honoured_240:honoured@240:240
  retraceStrict_240_reported:retrace-strict@240-reported:240
  retraceStrict_240:retrace-strict@240:240"
# The least frame rate a mode's worst run may have: just under the display's rate (59 at
# 60 Hz, 73.5 at 75, 29.5 at 30); at 144 and 240 Hz that where the conventional loop (the
# bare case there) reaches it, else 0.95 times the loop's median.
rate_floor() {
  local hz=$1 bare=$2
  case $hz in
  60) echo 59 ;;
  75) echo 73.5 ;;
  30) echo 29.5 ;;
  *)
    awk -v hz="$hz" -v bare="${bare:-0}" 'BEGIN {
      if (bare >= 0.98 * hz) printf "%.1f", hz * 59 / 60; else printf "%.1f", 0.95 * bare }'
    ;;
  esac
}
# The 3-minute cases run once whatever the repetitions, which their names say.
long() { stat "$pacing_json" "pacing/long_$1/iterations:1/repeats:1/manual_time" "$2" median; }
ran_driver=
for entry in $drivers; do
  [ -n "$(pacing "sketch_${entry%%:*}" fps)" ] && ran_driver=yes && break
done
if [ -n "$ran_driver" ] || [ -n "$(pacing sketchHidden cores)" ] ||
  [ -n "$(pacing change60to75_honoured follow_s)" ] || [ -n "$(long sketch_retrace fps)" ]; then
  echo
  echo "frame pacing on real windows under Xvfb (its own swap control: $(grep -m1 \
    '"swap control"' "$pacing_json" | cut -d'"' -f4)), each case against a driver stand-in,"
  echo "$pacing_repetitions runs of 2 s (4 s at 30 Hz: 120 ticks) after 1.2 s of warm-up, each figure the"
  echo "median and (in parentheses) the worst run; each run of the sketch paired with one of the"
  echo "bare program under the same driver, right before or after it in turn; the bare program is"
  echo "paced by the swap where the swap waits (all but none and ignored), by the kit clock's plain"
  echo "grid where it does not; at 144 and 240 Hz it is the conventional loop; ratio: the median of"
  echo "the pairs' CPU-ms ratios; missed: the share of the display's ticks that got no new picture:"
  printf "  %-27s %4s %17s %8s %17s %8s %6s %17s\n" driver Hz "sketch fps" "bare fps" \
    "sketch CPU-ms" "bare" "ratio" "sketch missed"
  for entry in $drivers; do
    IFS=: read -r name mode hz <<<"$entry"
    fps=$(pacing "sketch_$name" fps)
    [ -n "$fps" ] || continue
    sketch_ms=$(pacing "sketch_$name" cpu_ms_per_frame)
    bare_ms=$(pacing "sketch_$name" bare_cpu_ms_per_frame)
    bare_fps=$(pacing "sketch_$name" bare_fps)
    cpu_ratio=$(pacing "sketch_$name" cpu_ratio)
    missed=$(pacing "sketch_$name" missed_share)
    printf "  %-27s %4s %17s %8s %17s %8s %6s %17s\n" "$mode" "$hz" \
      "$(fixed "$fps" 1) ($(fixed "$(pacing "sketch_$name" fps min)" 1))" \
      "${bare_fps:+$(fixed "$bare_fps" 1)}" \
      "${sketch_ms:+$(fixed "$sketch_ms" 2) ($(fixed "$(pacing "sketch_$name" cpu_ms_per_frame max)" 2))}" \
      "${bare_ms:+$(fixed "$bare_ms" 2)}" \
      "${cpu_ratio:+$(fixed "$cpu_ratio" 2)}" \
      "${missed:+$(percent "$missed") ($(percent "$(pacing "sketch_$name" missed_share max)"))}"
  done
  hidden=$(pacing sketchHidden cores)
  bare_hidden=$(pacing bareHidden cores)
  [ -n "$hidden" ] && printf "  %-27s hidden: sketch %.3f cores (%.3f), bare (unpaced) %.3f cores\n" \
    none "$hidden" "$(pacing sketchHidden cores max)" "$bare_hidden"
  for mode in none retraceStrict; do
    for size in 1920x1080 2560x1600; do
      fps=$(pacing "sketch_${mode}_$size" fps)
      [ -n "$fps" ] || continue
      missed=$(pacing "sketch_${mode}_$size" missed_share)
      printf "  %-27s at %s: sketch %.1f fps (%.1f), %.2f CPU-ms per frame%s\n" \
        "${mode/retraceStrict/retrace-strict}" "$size" \
        "$fps" "$(pacing "sketch_${mode}_$size" fps min)" \
        "$(pacing "sketch_${mode}_$size" cpu_ms_per_frame)" \
        "${missed:+, missed $(percent "$missed") ($(percent "$(pacing "sketch_${mode}_$size" missed_share max)"))}"
    done
  done
  changes="honoured:honoured honouredReported:honoured-reported retraceStrict:retrace-strict
    retraceStrictOml:retrace-strict-oml"
  # The conventional loop's case, for the table only: what the watch gives a loop that follows.
  shown_changes="$changes bareConventional_retraceStrict:retrace-strict,_conventional_loop"
  if [ -n "$(pacing change60to75_honoured follow_s)" ] ||
    [ -n "$(pacing change60to75_retraceStrict follow_s)" ]; then
    echo "  the display's rate from 60 to 75 Hz once warmed up, watched for 5 s: the time until no"
    echo "  second misses more than 10 % of its ticks (near 5: not followed), and the last 2 s:"
    for entry in $shown_changes; do
      IFS=: read -r name mode <<<"$entry"
      mode=${mode//_/ }
      follow=$(pacing "change60to75_$name" follow_s)
      [ -n "$follow" ] || continue
      printf "  %-27s follows in %.2f s (%.2f), then %.1f fps (%.1f), missed %s (%s)\n" "$mode" \
        "$follow" "$(pacing "change60to75_$name" follow_s max)" \
        "$(pacing "change60to75_$name" fps)" "$(pacing "change60to75_$name" fps min)" \
        "$(percent "$(pacing "change60to75_$name" missed_share)")" \
        "$(percent "$(pacing "change60to75_$name" missed_share max)")"
    done
  fi
  for entry in $drivers; do
    IFS=: read -r name mode hz <<<"$entry"
    fps=$(pacing "sketch_$name" fps min)
    [ -n "$fps" ] || continue
    floor=$(rate_floor "$hz" "$(pacing "sketch_$name" bare_fps)")
    ceiling=$(awk -v hz="$hz" 'BEGIN { printf "%.1f", hz * 1.05 }')
    top=$(pacing "sketch_$name" fps max)
    echo "target 3 ($mode, $hz Hz): sketch frame rate, worst of $pacing_repetitions =" \
      "$(fixed "$fps" 1), highest $(fixed "$top" 1) (at least $floor, at most $ceiling)" \
      "$(awk -v low="$fps" -v high="$top" -v f="$floor" -v c="$ceiling" \
        'BEGIN { print (low >= f && high <= c ? "PASS" : "MISS") }')"
  done
  for entry in $drivers; do
    IFS=: read -r name mode _ <<<"$entry"
    r=$(pacing "sketch_$name" cpu_ratio)
    [ -n "$r" ] || continue
    r=$(fixed "$r" 2)
    echo "target 4 ($mode): sketch CPU-ms per frame / bare's, median of the pairs = $r" \
      "(limit 1.10) $(verdict "$r" 1.10)"
  done
  if [ -n "$hidden" ] && [ -n "$bare_hidden" ]; then
    r=$(awk -v a="$(pacing sketchHidden cores max)" -v b="$bare_hidden" 'BEGIN { printf "%.3f", a / b }')
    echo "target 5: hidden sketch cores, worst / bare hidden = $r (limit 0.01) $(verdict "$r" 0.01)"
  fi
  for mode in none retraceStrict; do
    label=$mode
    [ "$mode" = retraceStrict ] && label=retrace-strict
    for size in 1920x1080 2560x1600; do
      fps=$(pacing "sketch_${mode}_$size" fps min)
      [ -n "$fps" ] || continue
      floor=59
      [ "$size" = 2560x1600 ] && floor=57
      top=$(pacing "sketch_${mode}_$size" fps max)
      echo "target 7 ($label at $size): sketch frame rate, worst = $(fixed "$fps" 1), highest" \
        "$(fixed "$top" 1) (at least $floor, at most 63.0)" \
        "$(awk -v low="$fps" -v high="$top" -v f="$floor" \
          'BEGIN { print (low >= f && high <= 63 ? "PASS" : "MISS") }')"
    done
  done
  for entry in $drivers; do
    IFS=: read -r name mode _ <<<"$entry"
    missed=$(pacing "sketch_$name" missed_share max)
    [ -n "$missed" ] || continue
    echo "target 8 ($mode): sketch ticks missed, worst = $(percent "$missed") (limit 1 %)" \
      "$(verdict "$missed" 0.01)"
  done
  for entry in $changes; do
    IFS=: read -r name mode <<<"$entry"
    follow=$(pacing "change60to75_$name" follow_s max)
    [ -n "$follow" ] || continue
    echo "target 9 ($mode, 60 to 75 Hz): followed within $(fixed "$follow" 2) s, worst (limit 2 s)" \
      "$(verdict "$follow" 2)"
  done
  for name in retrace retraceStrict; do
    missed=$(long "sketch_$name" missed_share)
    [ -n "$missed" ] || continue
    bare_missed=$(long bareConventional_retrace missed_share)
    echo "target 10 ($name, 3 minutes): sketch ticks missed = $(percent "$missed")" \
      "(the conventional loop in retrace: ${bare_missed:+$(percent "$bare_missed")}) (limit 1 %)" \
      "$(verdict "$missed" 0.01)"
  done
fi

latency_json=$build/latency_bench.json
latency() { stat "$latency_json" "latency/$1/iterations:1/manual_time" "$2" "${3:-median}"; }
# Each driver of the latency cases, as case:mode.
latency_drivers="none:none honoured:honoured retrace:retrace retraceOml:retrace-oml
  retraceStrict:retrace-strict retraceStrictOml:retrace-strict-oml
  retraceStrict_75:retrace-strict@75"
if [ -n "$(latency sketch_none median_ms)" ] || [ -n "$(latency sketch_retrace median_ms)" ] ||
  [ -n "$(latency sketch_retraceStrict median_ms)" ]; then
  echo
  echo "from a motion to its stroke on screen under Xvfb, each program against a driver stand-in;"
  echo "150 motions a run at random moments after 1.2 s of warm-up, medians of"
  echo "$latency_repetitions runs (in parentheses the largest of them); T is the display's period"
  echo "(16.67 ms at 60 Hz, 13.33 at 75); the baseline is the conventional loop against the same"
  echo "driver; missed: the share of ticks that got no new picture while measured:"
  printf "  %-20s %-24s %9s %14s %9s %12s %9s %8s\n" driver program "median ms" "p99 ms" \
    "median/T" "p99/T" "/baseline" "missed"
  for entry in $latency_drivers; do
    IFS=: read -r mode label <<<"$entry"
    base_median=$(latency "bareConventional_$mode" median_ms)
    for program in "sketch:sketch" "bareConventional:bare, conventional loop" \
      "bareConventionalHeld:bare, loop held to 60"; do
      name=${program%%:*}_$mode
      m=$(latency "$name" median_ms)
      [ -n "$m" ] || continue
      missed=$(latency "$name" missed_share)
      printf "  %-20s %-24s %9.1f %14s %9.2f %12s %9s %8s\n" "$label" "${program#*:}" "$m" \
        "$(fixed "$(latency "$name" p99_ms)" 1) ($(fixed "$(latency "$name" p99_ms max)" 1))" \
        "$(latency "$name" median_periods)" \
        "$(fixed "$(latency "$name" p99_periods)" 2) ($(fixed "$(latency "$name" p99_periods max)" 2))" \
        "${base_median:+$(ratio "$m" "$base_median")}" "${missed:+$(percent "$missed")}"
    done
  done
  for size in 1920x1080 2560x1600; do
    name=sketch_retraceStrict_$size
    m=$(latency "$name" median_ms)
    [ -n "$m" ] || continue
    missed=$(latency "$name" missed_share)
    printf "  %-20s %-24s %9.1f %14s %9.2f %12s %9s %8s\n" retrace-strict "sketch at $size" "$m" \
      "$(fixed "$(latency "$name" p99_ms)" 1)" "$(latency "$name" median_periods)" \
      "$(fixed "$(latency "$name" p99_periods)" 2)" "" "${missed:+$(percent "$missed")}"
  done

  for entry in $latency_drivers; do
    IFS=: read -r mode label <<<"$entry"
    p99=$(latency "sketch_$mode" p99_ms)
    base_p99=$(latency "bareConventional_$mode" p99_ms)
    m=$(latency "sketch_$mode" median_ms)
    base_median=$(latency "bareConventional_$mode" median_ms)
    t=$(latency "sketch_$mode" median_periods)
    t99=$(latency "sketch_$mode" p99_periods)
    [ -n "$m" ] || continue
    if [ -n "$p99" ] && [ -n "$base_p99" ]; then
      r=$(ratio "$p99" "$base_p99")
      echo "target 6 ($label): sketch latency p99 / conventional loop's = $r (limit 1.00)" \
        "$(verdict "$r" 1.00)"
    fi
    case $label in
    retrace-strict*) limit=0.70 ;;
    retrace | retrace-oml) limit=0.70 ;;
    honoured) limit=1.00 ;;
    *) limit= ;;
    esac
    if [ -n "$limit" ] && [ -n "$base_median" ]; then
      r=$(ratio "$m" "$base_median")
      echo "target 6 ($label): sketch latency median / conventional loop's = $r (limit $limit)" \
        "$(verdict "$r" "$limit")"
    fi
    case $label in
    retrace | retrace-oml)
      echo "target 6 ($label): sketch latency median = $(fixed "$t" 2) periods (limit 1.00)" \
        "$(verdict "$(fixed "$t" 2)" 1.00)"
      echo "target 6 ($label): sketch latency p99 = $(fixed "$t99" 2) periods (limit 1.60)" \
        "$(verdict "$(fixed "$t99" 2)" 1.60)"
      ;;
    none)
      echo "target 6 (none): sketch latency median = $(fixed "$t" 2) periods (limit 0.75)" \
        "$(verdict "$(fixed "$t" 2)" 0.75)"
      held_p99=$(latency bareConventionalHeld_none p99_ms)
      [ -n "$held_p99" ] && [ -n "$p99" ] &&
        echo "  (none: sketch latency / the conventional loop's held to the display's rate:" \
          "p99 $(ratio "$p99" "$held_p99")," \
          "median $(ratio "$m" "$(latency bareConventionalHeld_none median_ms)"))"
      ;;
    esac
  done
fi
exit 0
