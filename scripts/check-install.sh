#!/usr/bin/env bash
# Installs a build into a fresh prefix and checks what a desktop expects to find there:
# the program in bin/, runnable, and a launcher entry that desktop-file-validate accepts
# and that names that program and the window's class. Usage: check-install.sh BUILD_DIR
set -euo pipefail
build=${1:?usage: $0 BUILD_DIR}
entry_source=$(dirname "$(readlink -f "$0")")/../data/cairo-sketch.desktop
command -v desktop-file-validate >/dev/null 2>&1 ||
  { echo "desktop-file-validate is not installed (Debian: desktop-file-utils)" >&2; exit 1; }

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

# Exactly these two files: anything else (a test program, a static library) is a mistake.
installed=$(cd "$prefix" && find . -type f -o -type l | sort | tr '\n' ' ')
[ "$installed" = "./bin/cairo-sketch ./share/applications/cairo-sketch.desktop " ] ||
  fail "installed files: $installed"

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
echo "installed and checked: $installed"
