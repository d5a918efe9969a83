#!/usr/bin/env bash
# Builds the Debian package from a copy of the tracked files, so that nothing else in the
# working tree (build folders above all) goes into it and the tree stays as it was. The
# copy, the build's log and what dpkg-buildpackage makes (the source package, the .deb, its
# debug symbols, the .changes) go into OUT_DIR, build/package/ by default; the last line
# printed is the .deb's path. Usage: package.sh [OUT_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/build/package}
# Package installs go to standard error: standard output is the .deb's path alone.
"$root/scripts/deps.sh" package >&2

version=$(sed -n 's/^project(cairo_sketch VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
[ -n "$version" ] || { echo "no project(cairo_sketch VERSION ...) in CMakeLists.txt" >&2; exit 1; }
deb=cairo-sketch_${version}_$(dpkg --print-architecture).deb

mkdir -p "$out"
out=$(cd "$out" && pwd)
source=$out/cairo-sketch-$version
rm -rf "$source" "$out"/cairo-sketch_* "$out"/cairo-sketch-dbgsym_*
mkdir "$source"
# The files git tracks; outside a git checkout (an unpacked tarball, say), every file
# outside the build folders.
if git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git -C "$root" ls-files -z
else
  (cd "$root" && find . \( -path ./.git -o -path './build*' \) -prune -o \( -type f -o -type l \) -print0)
fi | tar -C "$root" --null -T - -cf - | tar -C "$source" -xf -

# -Jauto: as many jobs as cores, unless DEB_BUILD_OPTIONS says parallel=N.
if ! (cd "$source" && dpkg-buildpackage -us -uc -Jauto) >"$out/build.log" 2>&1; then
  tail -n 40 "$out/build.log" >&2
  echo "dpkg-buildpackage failed; the whole log is $out/build.log" >&2
  exit 1
fi
[ -f "$out/$deb" ] || { echo "dpkg-buildpackage made no $deb" >&2; exit 1; }
echo "$out/$deb"
