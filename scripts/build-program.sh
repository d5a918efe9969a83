#!/usr/bin/env bash
# Builds the sketch as shipped into build/run, quietly: the build's output goes to
# build/run/build.log, shown (on standard error) only when the build fails. Installs the
# Debian packages the build needs first, if any is missing.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh run
mkdir -p build/run
log=build/run/build.log
if ! { cmake --log-level=WARNING -S . -B build/run -DCMAKE_BUILD_TYPE=Release \
  -DSKETCH_TESTS=OFF -DSKETCH_BENCHMARKS=OFF &&
  cmake --build build/run --target cairo-sketch -j "$(nproc)"; } >"$log" 2>&1; then
  cat "$log" >&2
  echo "the build failed; its output is in $log" >&2
  exit 1
fi
