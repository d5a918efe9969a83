#!/usr/bin/env bash
# Installs a build into a fresh prefix and checks what a desktop expects to find there:
# the program in bin/, runnable, a launcher entry that desktop-file-validate accepts and that
# names that program, the window's class and the icon, and the icon in the hicolor theme,
# which renders as drawn, with its PNG sizes; the manual page and the AppStream metadata.
# Usage: check-install.sh BUILD_DIR
set -euo pipefail
build=${1:?usage: $0 BUILD_DIR}
data=$(dirname "$(readlink -f "$0")")/../data
entry_source=$data/cairo-sketch.desktop
icon_source=$data/cairo-sketch.svg
command -v desktop-file-validate >/dev/null 2>&1 ||
  { echo "desktop-file-validate is not installed (Debian: desktop-file-utils)" >&2; exit 1; }
command -v rsvg-convert >/dev/null 2>&1 ||
  { echo "rsvg-convert is not installed (Debian: librsvg2-bin)" >&2; exit 1; }

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
if ! out=$(cmake --install "$build" --prefix "$prefix" 2>&1); then
  echo "$out" >&2
  echo "cmake --install failed" >&2
  exit 1
fi

fail() { echo "$*" >&2; exit 1; }
program=$prefix/bin/cairo-sketch
entry=$prefix/share/applications/cairo-sketch.desktop
icon=$prefix/share/icons/hicolor/scalable/apps/cairo-sketch.svg

# Exactly these files: anything else (a test program, a static library) is a mistake.
installed=$(cd "$prefix" && find . -type f -o -type l | sort | tr '\n' ' ')
expected="./bin/cairo-sketch ./share/applications/cairo-sketch.desktop"
for size in 128 16 22 24 256 32 48 64; do
  expected+=" ./share/icons/hicolor/${size}x${size}/apps/cairo-sketch.png"
done
expected+=" ./share/icons/hicolor/scalable/apps/cairo-sketch.svg"
expected+=" ./share/man/man1/cairo-sketch.1"
expected+=" ./share/metainfo/org.cairo_sketch.cairo_sketch.metainfo.xml "
[ "$installed" = "$expected" ] || fail "installed files: $installed"

{ [ -f "$program" ] && [ -x "$program" ]; } || fail "$program is not an executable file"
# The installed copy really runs: with no display it says so on standard error, in one
# line, and ends with status 1, before any window or GL work.
status=0
stdout=$(env -u DISPLAY "$program" 2>"$prefix/stderr") || status=$?
stderr=$(cat "$prefix/stderr")
[ $status -eq 1 ] || fail "the installed program ended with status $status without a display"
[ -z "$stdout" ] || fail "the installed program printed on standard output: $stdout"
{ [ "$(printf '%s\n' "$stderr" | wc -l)" -eq 1 ] && [ -n "$stderr" ]; } ||
  fail "expected one line on standard error, got: $stderr"

cmp -s "$entry" "$entry_source" || fail "$entry is not data/cairo-sketch.desktop"
report=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate: $report"
# Warnings and hints too: the entry is small enough to have none.
[ -z "$report" ] || fail "desktop-file-validate: $report"
value() { sed -n "s/^$1=//p" "$entry"; }
[ "$(value Exec)" = cairo-sketch ] || fail "Exec is '$(value Exec)', not the installed program"
[ "$(value Type)" = Application ] || fail "Type is '$(value Type)'"
[ "$(value StartupWMClass)" = cairo-sketch ] ||
  fail "StartupWMClass is '$(value StartupWMClass)', not the window's class cairo-sketch"
# A theme name, looked up in the icon themes, not a path.
[ "$(value Icon)" = cairo-sketch ] || fail "Icon is '$(value Icon)', not the installed cairo-sketch"

cmp -s "$icon" "$icon_source" || fail "$icon is not data/cairo-sketch.svg"
# Rendered at 64 pixels, one per unit of its drawing: a transparent corner, the grey canvas
# and the white digit where the window's icon has them (tests/desktop/icon_test.cpp).
pixels=$(rsvg-convert -w 64 -h 64 "$icon" |
  convert png:- -format '%[pixel:p{0,0}] %[pixel:p{10,14}] %[pixel:p{23,30}]' info:) ||
  fail "$icon does not render"
[ "$pixels" = "srgba(0,0,0,0) srgba(90,90,90,1) srgba(255,255,255,1)" ] ||
  fail "$icon rendered at 64 pixels shows $pixels at a corner, on the canvas and on the digit"
# Each PNG is the SVG rendered at the size its folder names.
for png in "$prefix"/share/icons/hicolor/*x*/apps/cairo-sketch.png; do
  size=$(basename "$(dirname "$(dirname "$png")")")
  rsvg-convert -w "${size%x*}" -h "${size#*x}" -o "$prefix/expected.png" "$icon"
  cmp -s "$png" "$prefix/expected.png" || fail "$png is not the SVG rendered at $size"
done
echo "installed and checked: $installed"
