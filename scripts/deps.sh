#!/usr/bin/env bash
# Installs the Debian packages that are missing for a purpose: "run" (build and run the
# sketch, on a desktop or headless under xvfb-run), "package" (build the Debian package with
# scripts/package.sh) or "test" (build and run every test, the package's included).
# Does nothing when all are present.
set -euo pipefail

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
test_packages=(
  "${package_packages[@]}"
  lintian appstream man-db
  libgtest-dev libbenchmark-dev libxtst-dev
  xdotool imagemagick desktop-file-utils librsvg2-bin
  x11-xkb-utils x11-xserver-utils tigervnc-standalone-server
  clang libclang-rt-14-dev clang-format
)

case "${1:-}" in
  run) wanted=("${run_packages[@]}") ;;
  package) wanted=("${package_packages[@]}") ;;
  test) wanted=("${test_packages[@]}") ;;
  *) echo "usage: $0 run|package|test" >&2; exit 2 ;;
esac

missing=()
for package in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing missing Debian packages: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  as_root=()
elif command -v sudo >/dev/null 2>&1; then
  as_root=(sudo)
else
  echo "These packages are missing and this user cannot install them (no sudo): ${missing[*]}" >&2
  exit 1
fi
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
