#!/bin/bash
# check_package.sh CPACK BUILD_DIR VERSION SOURCE_DIR: `cpack -G DEB` of the x64 tree makes
# bsp_VERSION_amd64.deb; lintian finds no error and no warning but the ones README.md lists;
# its contents are the installed layout under /usr plus the Debian files; Depends names the
# package of every system library its programs and libraries need; extracted with dpkg -x the
# tool runs there with the source and build trees out of sight.
set -euo pipefail
. "$(dirname "$0")/common.sh"
cpack=$1 build=$2 version=$3 source=$4
needs dpkg-deb "package dpkg"
needs lintian "package lintian"
needs readelf "package binutils"
needs unshare "package util-linux"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
(cd "$tmp" && "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$tmp/out" >"$tmp/cpack.log" 2>&1) ||
  { cat "$tmp/cpack.log"; fail "cpack -G DEB"; }
deb="$tmp/out/bsp_${version}_amd64.deb"
[ -f "$deb" ] || fail "no $deb: $(ls "$tmp/out")"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version $(dpkg-deb -f "$deb" Version), not $version"

# Warnings kept, each with its reason in README.md ("The Debian package").
kept="copyright-without-copyright-notice maintscript-calls-ldconfig shared-library-lacks-prerequisites"
report=$(lintian --no-cfg "$deb" 2>&1 | grep -v '^running with root privileges' || true)
while IFS= read -r line; do
  case $line in
    E:*) fail "lintian: $line" ;;
    W:*)
      tag=$(sed -E 's/^W: [^ ]+: ([^ ]+).*/\1/' <<<"$line")
      [[ " $kept " == *" $tag "* ]] || fail "lintian warning not listed in README.md: $line" ;;
  esac
done <<<"$report"

# The contents: the install layout under ./usr, owned by root, and the Debian files.
contents=$(dpkg-deb --contents "$deb" | awk '$1 ~ /^-/ {
    mode = 0
    for (i = 2; i <= 10; i++) mode = mode * 2 + (substr($1, i, 1) != "-")
    path = $6; sub("^\\./usr/", "", path)
    printf "%o %s %s\n", mode, path, $2
  }' | LC_ALL=C sort -k2)
expected=$( (expected_layout "$build"; printf '644 %s\n' share/doc/bsp/changelog.gz share/doc/bsp/copyright \
  share/lintian/overrides/bsp) | LC_ALL=C sort -k2 | sed 's|$| root/root|')
diff <(echo "$expected") <(echo "$contents") || fail "package contents differ (< expected, > package)"

# Depends: the owner of every system library a packaged program or library needs.
root="$tmp/root"
dpkg -x "$deb" "$root"
depends=" $(dpkg-deb -f "$deb" Depends | sed 's/([^)]*)//g; s/,/ /g') "
declare -A owners  # "class needed" -> package, one dpkg query per library
while IFS= read -r file; do
  class=$(readelf -h "$file" 2>/dev/null | awk '/Class:/ {print $2}') || continue
  [ -n "$class" ] || continue
  if [ "$class" = ELF64 ]; then dirs="/lib/x86_64-linux-gnu /usr/lib/x86_64-linux-gnu"; else dirs="/lib32 /usr/lib32"; fi
  for needed in $(readelf -dW "$file" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
    [ -n "$(find "$root" -name "$needed")" ] && continue
    owner=${owners["$class $needed"]:-}
    for dir in $dirs; do
      [ -z "$owner" ] || break
      owner=$(dpkg -S "$dir/$needed" 2>/dev/null | head -1 | cut -d: -f1) || true
    done
    owners["$class $needed"]=$owner
    [ -n "$owner" ] || fail "${file#"$root"} needs $needed, which no package in $dirs provides"
    [[ $depends == *" $owner "* ]] || fail "${file#"$root"} needs $needed of $owner, not in Depends:$depends"
  done
done < <(find "$root" -type f)

# The packaged tool says the package's version.
[ "$("$root/usr/bin/bsp" --version)" = "bsp $version" ] ||
  fail "bsp --version says '$("$root/usr/bin/bsp" --version)', the package $version"
check_runpaths "$root/usr"
run_installed "$root/usr" "$source" "$build"
echo "$(basename "$deb"): lintian clean but for the listed warnings; Depends:$(dpkg-deb -f "$deb" Depends)"
