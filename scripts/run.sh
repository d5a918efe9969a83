#!/usr/bin/env bash
# Builds the sketch and runs it in a window on the current X display. Standard output is
# the program's alone: package installs go to standard error, and the build's output to
# build/run/build.log, shown (on standard error) only when the build fails.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build-program.sh
exec build/run/src/cairo-sketch
