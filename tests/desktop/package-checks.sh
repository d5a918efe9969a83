#!/usr/bin/env bash
# The Debian package as CI sees it, without installing it: built by scripts/package.sh in a
# scratch folder and unpacked there with dpkg-deb -x. One check per call, so that each is its
# own test; "build" comes first and the others look at what it left.
# Usage: package-checks.sh SCRATCH VERSION build|lintian|metadata|files|options
set -euo pipefail
scratch=${1:?usage: $0 SCRATCH VERSION CHECK}
version=${2:?usage: $0 SCRATCH VERSION CHECK}
check=${3:?usage: $0 SCRATCH VERSION CHECK}
here=$(dirname "$(readlink -f "$0")")
root=$scratch/unpacked
program=$root/usr/bin/cairo-sketch
fail() { echo "$*" >&2; exit 1; }

case "$check" in
build)
  rm -rf "$scratch"
  mkdir -p "$scratch"
  deb=$("$here/../../scripts/package.sh" "$scratch/out" | tail -n 1)
  [ "$(basename "$deb")" = "cairo-sketch_${version}_$(dpkg --print-architecture).deb" ] ||
    fail "package.sh printed '$deb', not the .deb of version $version"
  dpkg-deb -x "$deb" "$root"
  echo "built and unpacked $(basename "$deb")"
  ;;

lintian)
  # The binary package, its debug symbols, the source package and the .changes. Tags below
  # warnings are printed for a person to read, and fail nothing.
  changes=$(echo "$scratch"/out/cairo-sketch_"$version"_*.changes)
  [ -f "$changes" ] || fail "no .changes of version $version in $scratch/out"
  # Its scratch files in a folder of the build's own, removed after: lintian leaves
  # mldbm-elf-* files behind in the temporary folder.
  rm -rf "$scratch/lintian-tmp"
  mkdir "$scratch/lintian-tmp"
  status=0
  TMPDIR=$scratch/lintian-tmp lintian --fail-on error,warning --info --pedantic "$changes" \
    >"$scratch/lintian.txt" 2>&1 || status=$?
  rm -rf "$scratch/lintian-tmp"
  grep -v 'running with root privileges' "$scratch/lintian.txt" || true
  [ $status -eq 0 ] || fail "lintian reports errors or warnings on $changes (status $status)"
  echo "lintian: no errors, no warnings"
  ;;

metadata)
  # Clean: no errors, no warnings, no infos.
  out=$(appstreamcli validate --no-net --pedantic "$root"/usr/share/metainfo/*.metainfo.xml 2>&1) ||
    fail "appstreamcli validate: $out"
  [ "$(printf '%s\n' "$out" | wc -l)" -eq 1 ] || fail "appstreamcli validate: $out"
  # The installed tree as a software centre reads it: the metadata, its desktop entry, icons.
  out=$(appstreamcli validate-tree --no-net --pedantic "$root" 2>&1) ||
    fail "appstreamcli validate-tree: $out"
  [ "$(printf '%s\n' "$out" | wc -l)" -eq 1 ] || fail "appstreamcli validate-tree: $out"
  out=$(desktop-file-validate "$root"/usr/share/applications/cairo-sketch.desktop 2>&1) ||
    fail "desktop-file-validate: $out"
  [ -z "$out" ] || fail "desktop-file-validate: $out"
  out=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$root"/usr/share/man/man1/cairo-sketch.1.gz 2>&1 >/dev/null) ||
    fail "man: $out"
  [ -z "$out" ] || fail "man --warnings: $out"
  echo "appstreamcli, desktop-file-validate and man: clean"
  ;;

files)
  installed=$(cd "$root" && find . -type f -o -type l | sort)
  expected="./usr/bin/cairo-sketch
./usr/share/applications/cairo-sketch.desktop
./usr/share/doc/cairo-sketch/changelog.gz
./usr/share/doc/cairo-sketch/copyright"
  for size in 128 16 22 24 256 32 48 64; do
    expected+=$'\n'"./usr/share/icons/hicolor/${size}x${size}/apps/cairo-sketch.png"
  done
  expected+="
./usr/share/icons/hicolor/scalable/apps/cairo-sketch.svg
./usr/share/man/man1/cairo-sketch.1.gz
./usr/share/metainfo/org.cairo_sketch.cairo_sketch.metainfo.xml"
  [ "$installed" = "$expected" ] ||
    fail "the package holds:"$'\n'"$installed"$'\n'"where it should hold:"$'\n'"$expected"
  [ -x "$program" ] || fail "$program is not executable"
  # Each PNG is the size its folder names: width and height are the IHDR's first 8 bytes.
  for png in "$root"/usr/share/icons/hicolor/*x*/apps/cairo-sketch.png; do
    size=$(basename "$(dirname "$(dirname "$png")")")
    shown=$(od -An -tu1 -j16 -N8 "$png" | awk '{ printf "%dx%d", $3 * 256 + $4, $7 * 256 + $8 }')
    [ "$shown" = "$size" ] || fail "$png is $shown"
  done
  echo "$(printf '%s\n' "$installed" | wc -l) files, as expected"
  ;;

options)
  # Standard output only, status 0, and no display opened: none is set, or none is there.
  for display in unset :65500; do
    for option in --help --version; do
      status=0
      if [ "$display" = unset ]; then
        stdout=$(env -u DISPLAY "$program" "$option" 2>"$scratch/stderr") || status=$?
      else
        stdout=$(DISPLAY=$display "$program" "$option" 2>"$scratch/stderr") || status=$?
      fi
      [ $status -eq 0 ] || fail "$option with DISPLAY $display: status $status"
      [ -s "$scratch/stderr" ] && fail "$option printed on standard error: $(cat "$scratch/stderr")"
      [ -n "$stdout" ] || fail "$option printed nothing"
    done
  done
  [ "$("$program" --version | head -n 1)" = "cairo-sketch $version" ] ||
    fail "--version says '$("$program" --version | head -n 1)', not cairo-sketch $version"
  # The first option decides; other arguments are ignored; after "--" nothing is an option,
  # so the program goes on to open the display, and says it has none in one line.
  [ "$("$program" --version --help)" = "$("$program" --version)" ] || fail "--version --help is not --version"
  [ "$("$program" some --help words)" = "$("$program" --help)" ] || fail "other arguments change --help"
  for args in "--bogus" "-- --help" "-h"; do
    status=0
    # shellcheck disable=SC2086 # the arguments are split on purpose
    stdout=$(env -u DISPLAY "$program" $args 2>"$scratch/stderr") || status=$?
    [ $status -eq 1 ] && [ -z "$stdout" ] && [ "$(wc -l <"$scratch/stderr")" -eq 1 ] ||
      fail "'$args' without a display: status $status, stdout '$stdout', stderr '$(cat "$scratch/stderr")'"
  done
  # Writing to a full disk is an error, as GNU programs make it.
  status=0
  "$program" --help >/dev/full 2>"$scratch/stderr" || status=$?
  [ $status -eq 1 ] && [ -s "$scratch/stderr" ] || fail "--help to a full disk: status $status"

  # The manual says what --help says: every sentence and option line of it, with spaces
  # and line breaks evened out, is in the page as man renders it.
  manual=$(LC_ALL=C MANWIDTH=1000 man -l "$root"/usr/share/man/man1/cairo-sketch.1.gz | tr -s ' \n' '  ')
  # The usage line's synopsis, each option line, and each sentence of the paragraphs.
  "$program" --help | awk '
    NR == 1 { sub(/^Usage: /, ""); print; next }
    /^ +--/ { gsub(/ +/, " "); sub(/^ /, ""); print; next }
    /^$/ { if (text != "") print text; text = ""; next }
    { text = text == "" ? $0 : text " " $0 }
    END { if (text != "") print text }' |
    sed 's/\([.;]\) /\1\n/g' >"$scratch/help-parts"
  parts=0
  while IFS= read -r part; do
    parts=$((parts + 1))
    case "$manual" in *"$part"*) ;; *) fail "the manual does not say: $part" ;; esac
  done <"$scratch/help-parts"
  [ $parts -ge 8 ] || fail "--help came apart into only $parts parts: $(cat "$scratch/help-parts")"
  echo "--help and --version: standard output, status 0, no display; the manual agrees"
  ;;

*) fail "unknown check $check" ;;
esac
