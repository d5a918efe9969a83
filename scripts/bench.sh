#!/usr/bin/env bash
# Builds the benchmarks as users build the program (the project's default RelWithDebInfo
# flags, no -march) and runs them all, then prints each figure as a ratio to its baseline
# measured in the same run, with PASS or MISS per target. The medians of repeated, randomly
# interleaved runs are compared, since the machines are shared. Benchmarks are no gate: the
# script fails only when a build or a run fails.
# The pacing benchmark runs real windows on an X server of its own (Xvfb), never the user's.
#   BENCH_REPETITIONS          runs of each benchmark (default 20)
#   BENCH_PACING_REPETITIONS   runs of each pacing case, about 4.5 s each (default 5)
#   BENCH_LATENCY_REPETITIONS  runs of each latency case, 150 motions each (default 3)
#   BENCH_FILTER               run only the benchmarks matching this regular expression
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

# The median of a user counter of one benchmark (its only value after a single run); empty
# when the benchmark did not run or did not report it.
counter() {
  awk -v want="$2" -v key="\"$3\":" '
    /"run_name":/ { split($0, q, "\""); name = q[4]; aggregate = "" }
    /"aggregate_name":/ { split($0, q, "\""); aggregate = q[4] }
    $1 == key && name == want && (aggregate == "median" || aggregate == "") {
      v = $2; sub(",", "", v); printf "%.6g\n", v
      exit
    }' "$1"
}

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
pacing() { counter "$pacing_json" "$(case_name "$1")" "$2"; }
percent() { awk -v v="$1" 'BEGIN { printf "%.1f %%", v * 100 }'; }
# Each driver the stand-in plays, as case:mode:display rate:lowest rate:highest rate.
drivers="none:none:60:57:61 honoured:honoured:60:57:61 unadvertised:unadvertised:60:57:61
  ignored:ignored:60:57:61 queued:queued:60:57:61 honoured75:honoured75:75:71:78.75
  unreported75:unreported75:75:71:78.75 retrace:retrace:60:59:63 retraceOml:retrace-oml:60:59:63"
if [ -n "$(pacing sketch_none fps)" ] || [ -n "$(pacing sketchHidden cores)" ]; then
  echo
  echo "frame pacing on real windows under Xvfb (its own swap control: $(grep -m1 \
    '"swap control"' "$pacing_json" | cut -d'"' -f4)), each case against a driver stand-in,"
  echo "medians of $pacing_repetitions runs of 2.5 s; the bare program is paced by the swap where"
  echo "the swap waits (all but none and ignored), by the kit clock's plain grid where it does"
  echo "not; missed: the share of the display's ticks that got no new picture:"
  printf "  %-13s %4s %11s %9s %14s %12s %10s %15s\n" driver Hz "sketch fps" "bare fps" \
    "sketch CPU-ms" "bare CPU-ms" "CPU ratio" "sketch missed"
  for entry in $drivers; do
    IFS=: read -r name mode hz low high <<<"$entry"
    fps=$(pacing "sketch_$name" fps)
    [ -n "$fps" ] || continue
    sketch_ms=$(pacing "sketch_$name" cpu_ms_per_frame)
    bare_ms=$(pacing "bare_$name" cpu_ms_per_frame)
    missed=$(pacing "sketch_$name" missed_share)
    printf "  %-13s %4s %11.1f %9.1f %14s %12s %10s %15s\n" "$mode" "$hz" "$fps" \
      "$(pacing "bare_$name" fps)" "${sketch_ms:+$(printf "%.2f" "$sketch_ms")}" \
      "${bare_ms:+$(printf "%.2f" "$bare_ms")}" \
      "$([ -n "$sketch_ms" ] && [ -n "$bare_ms" ] && ratio "$sketch_ms" "$bare_ms")" \
      "${missed:+$(percent "$missed")}"
  done
  hidden=$(pacing sketchHidden cores)
  bare_hidden=$(pacing bareHidden cores)
  [ -n "$hidden" ] && printf "  %-13s hidden: sketch %.3f cores, bare (unpaced) %.3f cores\n" \
    none "$hidden" "$bare_hidden"
  for size in 1920x1080 2560x1600; do
    for mode in none retrace; do
      fps=$(pacing "sketch_${mode}_$size" fps)
      [ -n "$fps" ] || continue
      missed=$(pacing "sketch_${mode}_$size" missed_share)
      printf "  %-13s at %s: sketch %.1f fps, %.2f CPU-ms per frame%s\n" "$mode" "$size" "$fps" \
        "$(pacing "sketch_${mode}_$size" cpu_ms_per_frame)" "${missed:+, missed $(percent "$missed")}"
    done
  done
  for entry in $drivers; do
    IFS=: read -r name mode hz low high <<<"$entry"
    fps=$(pacing "sketch_$name" fps)
    [ -n "$fps" ] || continue
    fps=$(awk -v f="$fps" 'BEGIN { printf "%.1f", f }')
    echo "target 3 ($mode, $hz Hz): sketch frame rate = $fps per second ($low to $high)" \
      "$(within "$fps" "$low" "$high")"
  done
  for entry in $drivers; do
    IFS=: read -r name mode _ <<<"$entry"
    sketch_ms=$(pacing "sketch_$name" cpu_ms_per_frame)
    bare_ms=$(pacing "bare_$name" cpu_ms_per_frame)
    [ -n "$sketch_ms" ] && [ -n "$bare_ms" ] || continue
    r=$(ratio "$sketch_ms" "$bare_ms")
    echo "target 4 ($mode): sketch CPU-ms per frame / bare paced the same way = $r (limit 1.05)" \
      "$(verdict "$r" 1.05)"
  done
  if [ -n "$hidden" ] && [ -n "$bare_hidden" ]; then
    r=$(awk -v a="$hidden" -v b="$bare_hidden" 'BEGIN { printf "%.3f", a / b }')
    echo "target 5: hidden sketch cores / bare hidden = $r (limit 0.01) $(verdict "$r" 0.01)"
  fi
  for size in 1920x1080 2560x1600; do
    for mode in none retrace; do
      fps=$(pacing "sketch_${mode}_$size" fps)
      [ -n "$fps" ] || continue
      fps=$(awk -v f="$fps" 'BEGIN { printf "%.1f", f }')
      echo "target 7 ($mode at $size): sketch frame rate = $fps per second (57 to 61)" \
        "$(within "$fps" 57 61)"
    done
  done
fi

latency_json=$build/latency_bench.json
latency() { counter "$latency_json" "latency/$1/iterations:1/manual_time" "$2"; }
if [ -n "$(latency sketch_none median_ms)" ] || [ -n "$(latency sketch_retrace median_ms)" ]; then
  echo
  echo "from a motion to its stroke on screen under Xvfb, each program against a driver stand-in:"
  echo "none (on screen at the swap), retrace and retrace-oml (on screen at the next 60 Hz tick);"
  echo "150 motions a run at random moments, medians of $latency_repetitions runs; a refresh period"
  echo "(T) is 16.67 ms; the baseline is the paced bare program in none, the conventional loop"
  echo "in the retrace modes; missed: the share of ticks that got no new picture while measured:"
  printf "  %-12s %-24s %9s %8s %9s %6s %14s %8s\n" driver program "median ms" "p99 ms" \
    "median/T" "p99/T" "median/baseline" "missed"
  for mode in none retrace retraceOml; do
    base=barePaced
    [ "$mode" = none ] || base=bareConventional
    base_median=$(latency "${base}_$mode" median_ms)
    label=$mode
    [ "$mode" = retraceOml ] && label=retrace-oml
    for entry in "sketch:sketch" "bareUnpaced:bare, unpaced" "barePaced:bare, paced 60 Hz" \
      "bareConventional:bare, conventional loop"; do
      name=${entry%%:*}_$mode
      m=$(latency "$name" median_ms)
      [ -n "$m" ] || continue
      missed=$(latency "$name" missed_share)
      printf "  %-12s %-24s %9.1f %8.1f %9.2f %6.2f %14s %8s\n" "$label" "${entry#*:}" "$m" \
        "$(latency "$name" p99_ms)" "$(latency "$name" median_periods)" \
        "$(latency "$name" p99_periods)" "${base_median:+$(ratio "$m" "$base_median")}" \
        "${missed:+$(percent "$missed")}"
    done
  done
  for size in 1920x1080 2560x1600; do
    for mode in none retrace; do
      name=sketch_${mode}_$size
      m=$(latency "$name" median_ms)
      [ -n "$m" ] || continue
      missed=$(latency "$name" missed_share)
      printf "  %-12s %-24s %9.1f %8.1f %9.2f %6.2f %14s %8s\n" "$mode" "sketch at $size" "$m" \
        "$(latency "$name" p99_ms)" "$(latency "$name" median_periods)" \
        "$(latency "$name" p99_periods)" "" "${missed:+$(percent "$missed")}"
    done
  done

  m=$(latency sketch_none median_ms)
  base_median=$(latency barePaced_none median_ms)
  if [ -n "$m" ] && [ -n "$base_median" ]; then
    r=$(ratio "$m" "$base_median")
    echo "target 6 (none): sketch latency median / paced bare = $r (limit 0.50) $(verdict "$r" 0.50)"
    t=$(latency sketch_none median_periods)
    t=$(awk -v v="$t" 'BEGIN { printf "%.2f", v }')
    echo "target 6 (none): sketch latency median = $t periods (limit 0.80) $(verdict "$t" 0.80)"
  fi
  for mode in retrace retraceOml; do
    label=$mode
    [ "$mode" = retraceOml ] && label=retrace-oml
    m=$(latency "sketch_$mode" median_ms)
    base_median=$(latency "bareConventional_$mode" median_ms)
    [ -n "$m" ] || continue
    if [ -n "$base_median" ]; then
      r=$(ratio "$m" "$base_median")
      echo "target 6 ($label): sketch latency median / conventional loop = $r (limit 0.60)" \
        "$(verdict "$r" 0.60)"
    fi
    t=$(awk -v v="$(latency "sketch_$mode" median_periods)" 'BEGIN { printf "%.2f", v }')
    echo "target 6 ($label): sketch latency median = $t periods (limit 0.90) $(verdict "$t" 0.90)"
    t=$(awk -v v="$(latency "sketch_$mode" p99_periods)" 'BEGIN { printf "%.2f", v }')
    echo "target 6 ($label): sketch latency p99 = $t periods (limit 1.50) $(verdict "$t" 1.50)"
    fps=$(pacing "sketch_$mode" fps)
    if [ -n "$fps" ]; then
      fps=$(awk -v f="$fps" 'BEGIN { printf "%.1f", f }')
      echo "target 6 ($label): sketch frame rate = $fps per second (at least 59)" \
        "$(at_least "$fps" 59)"
    fi
    missed=$(latency "sketch_$mode" missed_share)
    if [ -n "$missed" ]; then
      echo "target 6 ($label): sketch missed retraces while measured = $(percent "$missed")" \
        "(limit 1 %) $(verdict "$missed" 0.01)"
    fi
  done
  for size in 1920x1080 2560x1600; do
    t=$(latency "sketch_retrace_$size" median_periods)
    [ -n "$t" ] || continue
    t=$(awk -v v="$t" 'BEGIN { printf "%.2f", v }')
    echo "target 7 (retrace at $size): sketch latency median = $t periods (limit 1.00)" \
      "$(verdict "$t" 1.00)"
  done
fi
exit 0
