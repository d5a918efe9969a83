#!/usr/bin/env bash
# Builds the sketch and runs it in a window on the current X display.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh run
cmake --log-level=WARNING -S . -B build/run -DCMAKE_BUILD_TYPE=Release -DSKETCH_TESTS=OFF -DSKETCH_BENCHMARKS=OFF
cmake --build build/run --target cairo-sketch -j "$(nproc)"
exec build/run/src/cairo-sketch
