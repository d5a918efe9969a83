#!/usr/bin/env bash
# Runs a command as root: as it is when this user is root (a minimal Debian has no sudo),
# through sudo otherwise. Usage: as-root.sh COMMAND [ARGUMENTS...]
set -euo pipefail
[ $# -gt 0 ] || { echo "usage: $0 COMMAND [ARGUMENTS...]" >&2; exit 2; }
if [ "$(id -u)" -eq 0 ]; then
  exec "$@"
elif command -v sudo >/dev/null 2>&1; then
  exec sudo "$@"
fi
echo "$1 needs root: run this as root, or install sudo and give this user its rights" >&2
exit 1
