#!/bin/bash
# check_install.sh CMAKE BUILD_DIR SOURCE_DIR: `cmake --install` of the x64 tree (which takes
# the x86 tree's part) into a fresh prefix lays out exactly tests/install/layout.txt, every
# program and library finds its neighbours relative to itself, and the installed tool runs
# with the source and build trees out of sight.
set -euo pipefail
. "$(dirname "$0")/common.sh"
cmake=$1 build=$2 source=$3
needs readelf "package binutils"
needs unshare "package util-linux"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$cmake" --install "$build" --prefix "$tmp/usr" >"$tmp/install.log" 2>&1 ||
  { cat "$tmp/install.log"; fail "cmake --install $build"; }
diff <(expected_layout "$build") <(listing "$tmp/usr") || fail "the installed files differ from layout.txt (< expected, > installed)"
check_runpaths "$tmp/usr"
run_installed "$tmp/usr" "$source" "$build"
echo "installed and ran from $tmp/usr"
