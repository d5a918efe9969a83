#!/usr/bin/env bash
# A full install of the Debian package on this machine, by hand (CI never installs into its
# own system): apt-get install of the .deb, then the dependencies apt pulled in, the
# installed program's --version, a run under xvfb-run ended with Esc, and apt-get remove,
# after which none of the package's files may be left. Usage: check-package.sh [DEB]
# (by default the one scripts/package.sh made in build/package/, built first if missing).
set -euo pipefail
cd "$(dirname "$0")/.."
fail() { echo "FAIL: $*" >&2; exit 1; }
apt_get() {
  scripts/as-root.sh env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 -y -q "$@"
}
# xvfb-run and xdotool for the run; standard output stays this check's own.
scripts/deps.sh check
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

version=$(sed -n 's/^project(cairo_sketch VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
deb=${1:-build/package/cairo-sketch_${version}_$(dpkg --print-architecture).deb}
[ -f "$deb" ] || deb=$(scripts/package.sh)
deb=$(readlink -f "$deb")
if dpkg-query -W -f='${Status}' cairo-sketch 2>/dev/null | grep -q 'ok installed'; then
  fail "cairo-sketch is installed already: remove it first, so that what this adds and removes is seen"
fi
echo "== $(basename "$deb")"
echo "Depends: $(dpkg-deb -f "$deb" Depends)"

installed_packages() { dpkg-query -W -f='${db:Status-Abbrev} ${Package}:${Architecture}\n' | awk '$1 == "ii" { print $2 }' | sort; }
before=$(installed_packages)
echo "== apt-get install ./$(basename "$deb")"
apt_get install "$deb" >"$scratch/install.log" 2>&1 ||
  { cat "$scratch/install.log" >&2; fail "apt-get install failed"; }
# A check that fails from here on leaves the system as it was: the package removed.
trap 'rm -rf "$scratch"; apt_get remove cairo-sketch >/dev/null 2>&1 || true' EXIT
after=$(installed_packages)
pulled=$(comm -13 <(echo "$before") <(echo "$after") | grep -v '^cairo-sketch:' || true)
echo "pulled in: ${pulled:-nothing (every dependency was installed already)}" | tr '\n' ' '
echo
# Every dependency is met, and the program finds every library it links.
dpkg-query -W -f='${Status}\n' cairo-sketch | grep -q 'install ok installed' || fail "not installed"
# apt-get check takes dpkg's lock, which only root may.
apt_get check >/dev/null 2>&1 || fail "apt-get check finds broken dependencies"
missing=$(ldd /usr/bin/cairo-sketch | grep 'not found' || true)
[ -z "$missing" ] || fail "libraries not found: $missing"
met=$(dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed 's/^ *//; s/ .*//' |
  xargs dpkg-query -W -f='${Package} ${Version}, ')
echo "met by: ${met%, }"
echo "dependencies met; ldd finds every library"
files=$(dpkg -L cairo-sketch | while read -r f; do
  if [ -f "$f" ] || [ -L "$f" ]; then echo "$f"; fi
done)
echo "installed $(echo "$files" | wc -l) files"

echo "== cairo-sketch --version"
said=$(cd / && env -u DISPLAY cairo-sketch --version) || fail "--version ended with status $?"
echo "$said" | head -n 1
[ "$(echo "$said" | head -n 1)" = "cairo-sketch $version" ] || fail "--version is not $version"

echo "== a run under xvfb-run, ended with Esc"
# Input before the first frame is dropped, so Esc is sent until the program has ended.
status=0
out=$(cd / && xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" bash -c '
  cairo-sketch >"$0" 2>&1 & pid=$!
  timeout 30 xdotool search --sync --class cairo-sketch >/dev/null || exit 9
  for _ in $(seq 100); do
    kill -0 "$pid" 2>/dev/null || break
    xdotool key Escape; sleep 0.2
  done
  wait "$pid"' "$scratch/run.log") || status=$?
printed=$(cat "$scratch/run.log")
[ $status -eq 0 ] || fail "the run ended with status $status: $out $printed"
[ -z "$printed" ] || fail "the run printed: $printed"
echo "status 0, nothing printed"

echo "== apt-get remove cairo-sketch"
trap 'rm -rf "$scratch"' EXIT
apt_get remove cairo-sketch >/dev/null 2>&1 || fail "apt-get remove failed"
left=$(echo "$files" | while read -r f; do
  if [ -e "$f" ] || [ -L "$f" ]; then echo "$f"; fi
done)
[ -z "$left" ] || fail "left behind: $left"
if dpkg-query -W -f='${Status}' cairo-sketch 2>/dev/null | grep -qE 'ok installed|config-files'; then
  fail "dpkg still lists cairo-sketch: $(dpkg-query -W -f='${Status}' cairo-sketch)"
fi
echo "removed: none of the $(echo "$files" | wc -l) files is left"
[ -z "$pulled" ] || echo "the packages pulled in are marked automatic: apt-get autoremove takes them away"
echo "check-package: all checks passed"
