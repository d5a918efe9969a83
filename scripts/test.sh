#!/usr/bin/env bash
# Builds everything twice (as shipped, and with AddressSanitizer, UndefinedBehaviorSanitizer
# and LeakSanitizer) and runs every test of both builds. Real-window tests get an X server
# of their own (Xvfb), so they never touch the user's desktop; set SKETCH_TEST_DISPLAY to
# use a given display instead.
#
# `scripts/test.sh quick [CTEST OPTIONS]` builds only build/test and runs its tests without
# the one-minute fuzz run, for the loop while working.
#
# Quiet: each build's output goes to its folder's build.log, shown when the build fails; of
# the rest only warnings and errors print, and of CTest each failing test's output and the
# summary (whose "tests passed, N tests failed out of M" line CI reads). The whole run goes
# through both builds whatever the first gives, prints each one's summary, and ends with
# that line for both together; it fails when either build or any test failed.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
root=$(pwd)

# Configures and builds one folder, its output into build.log there.
build() {
  local dir=$1
  shift
  mkdir -p "$dir"
  local log="$dir/build.log"
  if ! { cmake --log-level=WARNING -S . -B "$dir" "$@" &&
    cmake --build "$dir" -j "$jobs"; } >"$log" 2>&1; then
    cat "$log" >&2
    echo "the build in $dir failed; its output is in $log" >&2
    return 1
  fi
  # -Werror makes the compiler's warnings errors; what else warns (CMake, the linker) shows.
  grep -i 'warning' "$log" >&2 || true
}

with_display() {
  if [ -n "${SKETCH_TEST_DISPLAY:-}" ]; then
    DISPLAY="$SKETCH_TEST_DISPLAY" "$@"
  else
    # -noreset: the server must survive the moments when no client is connected.
    xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" "$@"
  fi
}

# CTest without its header and its lines per passing or skipped test: what is left is every
# failing test with its output, and the summary, which names the skipped ones.
run_tests() {
  with_display ctest --output-on-failure -j "$jobs" "$@" 2>&1 |
    sed -E -e '/^Test project /d' -e '/^Internal ctest changing into directory: /d' \
      -e '/^ +Start +[0-9]+: /d' \
      -e '/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: .*( Passed|\*\*\*Skipped) +[0-9.]+ sec$/d'
}

export SKETCH_REQUIRE_DISPLAY=1

if [ "${1:-}" = quick ]; then
  shift
  build build/test -DCMAKE_BUILD_TYPE=RelWithDebInfo || exit 1
  run_tests --test-dir build/test -E canvas_fuzz_run "$@"
  exit
fi

scripts/deps.sh test

# Each build is tested whatever the other gave; its summary is kept for the closing line.
failed=()
passed_total=0
failed_total=0
# test_build NAME DIR [VARIABLE=VALUE...]: the tests of one build, with those variables set.
test_build() {
  local name=$1 dir=$2 summary
  shift 2
  echo "== $name build"
  if [ "${built[$dir]}" != yes ]; then
    echo "not tested: the build in $dir failed"
    failed+=("the $name build")
    return
  fi
  local status=0
  (
    for setting in "$@"; do export "${setting?}"; done
    run_tests --test-dir "$dir"
  ) | tee "$dir/test-summary.log" || status=$?
  summary=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests failed out of [0-9]+' \
    "$dir/test-summary.log" | tail -n 1)
  if [ -z "$summary" ]; then
    echo "no CTest summary from the $name build"
    failed+=("the $name tests")
    return
  fi
  local total bad
  total=$(echo "$summary" | sed -E 's/.* out of ([0-9]+).*/\1/')
  bad=$(echo "$summary" | sed -E 's/.*, ([0-9]+) tests failed.*/\1/')
  passed_total=$((passed_total + total - bad))
  failed_total=$((failed_total + bad))
  [ "$status" -eq 0 ] && [ "$bad" -eq 0 ] || failed+=("the $name tests")
}

declare -A built=([build/asan]=no [build/test]=no)
build build/asan -DCMAKE_BUILD_TYPE=Debug -DSKETCH_SANITIZE=ON -DSKETCH_BENCHMARKS=OFF &&
  built[build/asan]=yes
build build/test -DCMAKE_BUILD_TYPE=RelWithDebInfo && built[build/test]=yes

test_build sanitizer build/asan ASAN_OPTIONS="detect_leaks=1:abort_on_error=0" \
  LSAN_OPTIONS="suppressions=$root/tests/sanitizer.supp:print_suppressions=0" \
  UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
test_build release build/test

# Both builds in CTest's own words, last, so that whoever reads the last such line reads both.
echo "== both builds"
[ ${#failed[@]} -eq 0 ] || printf 'failed: %s\n' "${failed[@]}"
all=$((passed_total + failed_total))
[ $all -eq 0 ] || echo "$((100 * passed_total / all))% tests passed, $failed_total tests failed out of $all"
[ ${#failed[@]} -eq 0 ]
