#!/usr/bin/env bash
# Installs the Debian packages that are missing for a purpose: "run" (build and run the
# sketch, on a desktop or headless under xvfb-run), "package" (build the Debian package with
# scripts/package.sh), "check" (drive the program in a window: scripts/check-package.sh and
# scripts/screenshot.sh) or "test" (build and run every test, the package's included).
# Does nothing when all are present. Nothing goes to standard output, which belongs to the
# caller: two lines on standard error name what is installed, and apt's output goes to
# build/deps.log, shown on standard error when the install fails.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

run_packages=(
  g++ make cmake pkg-config
  libcairo2-dev freeglut3-dev libgl-dev libegl-dev libx11-dev libxrandr-dev
  libpng-dev librsvg2-bin
  libgl1-mesa-dri libegl-mesa0 libglx-mesa0 fonts-dejavu-core
  xvfb xauth
)
# debian/control's Build-Depends are among run_packages.
package_packages=(
  "${run_packages[@]}"
  build-essential debhelper dpkg-dev git
)
check_packages=(
  "${run_packages[@]}"
  xdotool x11-utils imagemagick
)
test_packages=(
  "${package_packages[@]}"
  "${check_packages[@]}"
  lintian appstream man-db
  libgtest-dev libbenchmark-dev libxtst-dev
  desktop-file-utils
  x11-xkb-utils x11-xserver-utils tigervnc-standalone-server
  clang libclang-rt-14-dev clang-format
)

case "${1:-}" in
  run) wanted=("${run_packages[@]}") ;;
  package) wanted=("${package_packages[@]}") ;;
  check) wanted=("${check_packages[@]}") ;;
  test) wanted=("${test_packages[@]}") ;;
  *) echo "usage: $0 run|package|check|test" >&2; exit 2 ;;
esac

# One query for all: the packages dpkg knows as installed, of those wanted.
mapfile -t installed < <(dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' "${wanted[@]}" 2>/dev/null |
  awk '$1 == "ii" { print $2 }')
missing=()
for package in "${wanted[@]}"; do
  case " ${installed[*]} ${missing[*]} " in *" $package "*) ;; *) missing+=("$package") ;; esac
done
[ ${#missing[@]} -eq 0 ] && exit 0

mkdir -p "$root/build"
log=$root/build/deps.log
echo "Installing ${#missing[@]} missing Debian packages (apt's output in build/deps.log): ${missing[*]}" >&2
# Another apt at work (an unattended upgrade, say) is waited for, not failed on.
apt_get() {
  "$root/scripts/as-root.sh" env DEBIAN_FRONTEND=noninteractive \
    apt-get -o DPkg::Lock::Timeout=600 "$@"
}
if ! { apt_get update && apt_get install -y --no-install-recommends "${missing[@]}"; } >"$log" 2>&1; then
  tail -n 40 "$log" >&2
  echo "installing the packages failed; apt's whole output is in $log" >&2
  exit 1
fi
echo "Installed: ${missing[*]}" >&2
