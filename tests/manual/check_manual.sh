#!/bin/bash
# check_manual.sh BSP DIR: the manual pages the build wrote into DIR are bsp.1 and one page per
# command that `bsp help` lists, each beside its compressed copy; man renders each at 80
# columns without a warning and within the width; each has the sections a reader looks for,
# a NAME line whatis can index, and every subcommand and option the help of its command and
# subcommands shows.
set -euo pipefail
bsp=$1 dir=$2
fail() {
  echo "FAILED: $*"
  exit 1
}
for tool in man lexgrog; do
  command -v "$tool" >/dev/null 2>&1 && continue
  echo "$tool is missing (package man-db): run scripts/setup.sh"
  [ "${CI:-}" = true ] && exit 1
  exit 77
done
# Help as wide as it gets, so that no list entry wraps onto a second line.
export LC_ALL=C.UTF-8 MANWIDTH=80 COLUMNS=1000
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# The commands, from the overview's list.
commands=$("$bsp" help | sed -n '/^commands:/,/^$/p' | awk '/^  [a-z]/ {print $1}')
[ -n "$commands" ] || fail "bsp help lists no commands"
pages=(bsp)
for c in $commands; do pages+=("bsp-$c"); done
diff <(printf '%s.1\n' "${pages[@]}" | sort) <(cd "$dir" && ls -- *.1 | sort) ||
  fail "the pages differ from the commands (< expected, > written)"

# The words of the subcommand and option lists of `bsp help WORDS...` and of its subcommands.
help_words() {
  local text sub
  text=$("$bsp" help "$@")
  grep -o -- '--[a-z][a-z0-9-]*' <<<"$text" || true
  for sub in $(sed -n '/^subcommands:/,/^$/p' <<<"$text" | awk '/^  [a-z]/ {print $1}'); do
    echo "$* $sub"
    help_words "$@" "$sub"
  done
}

# Every warning groff has, over all pages at once.
command -v groff >/dev/null 2>&1 || fail "man-db without groff"
groff -man -ww -z -Tutf8 "$dir"/*.1 2>"$tmp/warnings" || fail "groff cannot read the pages"
[ ! -s "$tmp/warnings" ] || fail "groff -ww: $(cat "$tmp/warnings")"

sections=(NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" ENVIRONMENT FILES EXAMPLES "SEE ALSO")
for page in "${pages[@]}"; do
  file=$dir/$page.1
  gzip -dc "$file.gz" | cmp -s - "$file" || fail "$page.1.gz is not $page.1 compressed"
  text=$(man --warnings -l "$file" 2>"$tmp/warnings") || fail "man -l $page.1"
  [ ! -s "$tmp/warnings" ] || fail "man --warnings -l $page.1: $(cat "$tmp/warnings")"
  width=$(wc -L <<<"$text")
  [ "$width" -le 80 ] || fail "$page.1 is $width columns wide at MANWIDTH=80"
  for s in "${sections[@]}"; do
    grep -qx "$s" <<<"$text" || fail "$page.1 has no $s section"
  done
  lexgrog "$file" >/dev/null || fail "whatis cannot read the NAME of $page.1"
  [ "$page" = bsp ] && continue
  # Text joined into one line, so that a name the renderer wrapped is still found.
  flat=$(tr -s ' \n' '  ' <<<"$text")
  while IFS= read -r word; do
    [[ $flat == *"$word"* ]] || fail "$page.1 does not mention '$word' from bsp help ${page#bsp-}"
  done < <(help_words "${page#bsp-}" | sort -u)
done
echo "${#pages[@]} pages checked"
