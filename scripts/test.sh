#!/usr/bin/env bash
# Builds everything twice (as shipped, and with AddressSanitizer, UndefinedBehaviorSanitizer
# and LeakSanitizer) and runs every test of both builds. Real-window tests get an X server
# of their own (Xvfb), so they never touch the user's desktop; set SKETCH_TEST_DISPLAY to
# use a given display instead.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh test

jobs=$(nproc)
root=$(pwd)

cmake --log-level=WARNING -S . -B build/asan -DCMAKE_BUILD_TYPE=Debug -DSKETCH_SANITIZE=ON -DSKETCH_BENCHMARKS=OFF
cmake --build build/asan -j "$jobs"
cmake --log-level=WARNING -S . -B build/test -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build/test -j "$jobs"

with_display() {
  if [ -n "${SKETCH_TEST_DISPLAY:-}" ]; then
    DISPLAY="$SKETCH_TEST_DISPLAY" "$@"
  else
    # -noreset: the server must survive the moments when no client is connected.
    xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" "$@"
  fi
}

export SKETCH_REQUIRE_DISPLAY=1
echo "== sanitizer build"
ASAN_OPTIONS="detect_leaks=1:abort_on_error=0" \
LSAN_OPTIONS="suppressions=$root/tests/sanitizer.supp:print_suppressions=0" \
UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
  with_display ctest --test-dir build/asan --output-on-failure -j "$jobs"
echo "== release build"
with_display ctest --test-dir build/test --output-on-failure -j "$jobs"
