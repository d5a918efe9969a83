#!/usr/bin/env bash
# Fails, naming the files, when a C++ source differs from what .clang-format makes of it.
# Fails too when there is nothing to check or no clang-format to check with: a pass must
# mean that sources were checked.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v clang-format >/dev/null 2>&1 || { echo "clang-format is not installed" >&2; exit 1; }

# The sources git knows of, new ones included; outside a git checkout (an unpacked
# tarball, say), every source outside the build folders.
files=()
if command -v git >/dev/null 2>&1 && git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files --cached --others --exclude-standard -- '*.cpp' '*.h')
else
  mapfile -t files < <(find . \( -path ./.git -o -path './build*' \) -prune -o \
    -type f \( -name '*.cpp' -o -name '*.h' \) -print | sort)
fi
[ ${#files[@]} -gt 0 ] || { echo "no C++ sources found in $(pwd)" >&2; exit 1; }

status=0
for file in "${files[@]}"; do
  # A deleted file still listed by git is the commit's business, not formatting.
  [ -e "$file" ] || continue
  if ! clang-format --dry-run -Werror "$file" >/dev/null 2>&1; then
    echo "not formatted: $file (run clang-format -i $file)"
    status=1
  fi
done
[ $status -ne 0 ] || echo "${#files[@]} C++ sources formatted"
exit $status
