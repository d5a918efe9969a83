#!/usr/bin/env bash
# The version is set once, in CMake's project(): the program's --version says it, and the
# Debian changelog's latest entry and the AppStream metadata's latest release agree, the
# metadata's release dated as that entry is.
# Usage: check-version.sh SOURCE_DIR VERSION PROGRAM
set -euo pipefail
source=${1:?usage: $0 SOURCE_DIR VERSION PROGRAM}
version=${2:?usage: $0 SOURCE_DIR VERSION PROGRAM}
program=${3:?usage: $0 SOURCE_DIR VERSION PROGRAM}
fail() { echo "$*" >&2; exit 1; }

said=$("$program" --version | head -n 1)
[ "$said" = "cairo-sketch $version" ] || fail "--version says '$said', the project is $version"

changelog=$source/debian/changelog
logged=$(dpkg-parsechangelog -l "$changelog" -S Version)
[ "$logged" = "$version" ] || fail "debian/changelog's latest entry is $logged, the project is $version"
logged_date=$(date -u -d "$(dpkg-parsechangelog -l "$changelog" -S Date)" +%F)

metainfo=$source/data/org.cairo_sketch.cairo_sketch.metainfo.xml
# The first <release> is the latest, as AppStream orders them.
release=$(sed -n 's/.*<release version="\([^"]*\)" date="\([^"]*\)".*/\1 \2/p' "$metainfo" | head -n 1)
[ "$release" = "$version $logged_date" ] ||
  fail "the metadata's latest release is '$release', not '$version $logged_date'"
echo "version $version: --version, debian/changelog and the metadata agree"
