#!/usr/bin/env bash
# Fails, naming each one with its file and line, when README.md or docs/*.md cites a name in
# backticks that names nothing:
#   - a test as GoogleTest and CTest list it, `Suite.Name` or `Prefix/Suite.Name/param`, that
#     is not among the tests of the build (`ctest -N`). A name may end in `…` (any test whose
#     name starts so), hold `*` (any run of characters) or a placeholder such as `<mode>` (one
#     parameter): each must then match at least one test. Nothing else matches loosely;
#   - a bare CamelCase or snake_case word (a CTest name such as `SourcesAreFormatted`, a suite
#     such as `WindowGone`, a class, an X event, a build target) that is neither a test nor a
#     suite of the build nor a word of the sources;
#   - `Scope::member` (not `std::`) whose member is no word of the sources.
# Usage: check-doc-names.sh BUILD_DIR [MARKDOWN_FILE...] (by default README.md and docs/*.md).
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -ge 1 ] || { echo "usage: $0 BUILD_DIR [MARKDOWN_FILE...]" >&2; exit 2; }
build=$1
shift
docs=("$@")
[ ${#docs[@]} -gt 0 ] || docs=(README.md docs/*.md)

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# The tests of the build, one name a line ("  Test  #12: Suite.Name  # GetParam() = ...").
ctest --test-dir "$build" -N | sed -n 's/^ *Test *#[0-9]*: \([^ ]*\).*/\1/p' | sort -u >"$scratch/tests"
count=$(wc -l <"$scratch/tests")
# A build without its tests would let every name fail, or with a broken listing none:
# either way the check has nothing to check against.
[ "$count" -ge 10 ] || { echo "the build in $build lists only $count tests" >&2; exit 1; }
# Suites, with and without an instantiation's prefix.
sed -n 's/^\([^.]*\)\..*/\1/p' "$scratch/tests" | sed 'p; s#^[^/]*/##' | sort -u >"$scratch/suites"

# Every word of the files that are not docs: the sources, scripts, build and package files.
if command -v git >/dev/null 2>&1 && git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git ls-files --cached --others --exclude-standard
else
  find . \( -path ./.git -o -path './build*' \) -prune -o -type f -print | sed 's#^\./##'
fi | grep -vE '^(README\.md$|docs/)' | while read -r f; do [ -f "$f" ] && printf '%s\0' "$f"; done |
  xargs -0 grep -ohIE '[A-Za-z_][A-Za-z0-9_]*' | sort -u >"$scratch/words"

# Each backticked span as "file:line:text", the line its opening backtick is on; a span may
# run over a line break, which becomes a space. Fenced code blocks are commands, not citations:
# they are blanked first, their lines kept so that line numbers stay right.
for doc in "${docs[@]}"; do
  awk '/^ *```/ { fenced = !fenced; print ""; next } { print fenced ? "" : $0 }' "$doc" |
    awk -v file="$doc" 'BEGIN { RS = "`"; line = 1 }
      { breaks = gsub(/\n/, "\n") }
      NR % 2 == 0 { span = $0; gsub(/\n/, " ", span); print file ":" line ":" span }
      { line += breaks }'
done >"$scratch/spans"

# A cited name as an extended regular expression over whole test names.
pattern_of() {
  local p=$1 tail=""
  case "$p" in *…) p=${p%…} tail=".*" ;; esac
  p=$(printf '%s' "$p" | sed -e 's/\./\\./g' -e 's/\*/.*/g' -e 's/<[^>]*>/[^\/]+/g')
  printf '^%s%s$' "$p" "$tail"
}

declare -A is_test is_suite is_word
while IFS= read -r n; do is_test[$n]=1; done <"$scratch/tests"
while IFS= read -r n; do is_suite[$n]=1; done <"$scratch/suites"
while IFS= read -r n; do is_word[$n]=1; done <"$scratch/words"

status=0
cited=0
missing() {
  echo "$1: \`$2\` $3"
  status=1
}
test_form='^([A-Z][A-Za-z0-9]*/)?[A-Z][A-Za-z0-9]*\.[A-Z*<][A-Za-z0-9*]*(/[A-Za-z0-9_*<>-]+)?(…)?$'
bare_form='^([A-Z][a-z0-9]+){2,}[A-Z]?$|^[a-z][a-z0-9]*(_[a-z0-9]+)+$'
scoped_form='^[A-Za-z_][A-Za-z0-9_]*::[A-Za-z_][A-Za-z0-9_]*$'
while IFS= read -r entry; do
  file=${entry%%:*}
  rest=${entry#*:}
  where=$file:${rest%%:*}
  name=${rest#*:}
  if [[ $name =~ $test_form ]]; then
    cited=$((cited + 1))
    case "$name" in
      *…* | *'*'* | *'<'*)
        grep -qE "$(pattern_of "$name")" "$scratch/tests" ||
          missing "$where" "$name" "matches no test of the build" ;;
      *) [ -n "${is_test[$name]:-}" ] || missing "$where" "$name" "is no test of the build" ;;
    esac
  elif [[ $name =~ $bare_form ]]; then
    cited=$((cited + 1))
    [ -n "${is_test[$name]:-}${is_suite[$name]:-}${is_word[$name]:-}" ] ||
      missing "$where" "$name" "is no test or suite of the build, nor a word of the sources"
  elif [[ $name =~ $scoped_form ]] && [ "${name%%::*}" != std ]; then
    cited=$((cited + 1))
    [ -n "${is_word[${name##*::}]:-}" ] || missing "$where" "$name" "names nothing in the sources"
  fi
done <"$scratch/spans"

[ "$cited" -gt 0 ] || { echo "no names found in ${docs[*]}" >&2; exit 1; }
[ $status -ne 0 ] || echo "$cited cited names in ${#docs[@]} files, all of them found among $count tests and the sources"
exit $status
