#!/usr/bin/env bash
# Installs the Debian packages that are missing for a purpose: "run" (build and run the
# sketch, on a desktop or headless under xvfb-run) or "test" (build and run every test).
# Does nothing when all are present.
set -euo pipefail

run_packages=(
  g++ make cmake pkg-config
  libcairo2-dev freeglut3-dev libgl-dev libegl-dev libx11-dev libxrandr-dev
  libgl1-mesa-dri libegl-mesa0 libglx-mesa0 fonts-dejavu-core
  xvfb xauth
)
test_packages=(
  "${run_packages[@]}"
  libgtest-dev libbenchmark-dev libxtst-dev
  xdotool imagemagick desktop-file-utils librsvg2-bin
  x11-xkb-utils x11-xserver-utils tigervnc-standalone-server
  clang libclang-rt-14-dev clang-format git
)

case "${1:-}" in
  run) wanted=("${run_packages[@]}") ;;
  test) wanted=("${test_packages[@]}") ;;
  *) echo "usage: $0 run|test" >&2; exit 2 ;;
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
