#!/bin/bash
# check_completion.sh BSP SCRIPT: the completion script, loaded into bash, completes command
# lines with the candidates a person expects: commands, subcommands, options, option values,
# item ids and names (from the item provider, without making the board state directory),
# board settings, files and directories.
set -euo pipefail
bsp=$1 script=$2
fail() {
  echo "FAILED: $*"
  exit 1
}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/bin" "$tmp/work/images"
ln -s "$bsp" "$tmp/bin/bsp"
touch "$tmp/work/flash.bin" "$tmp/work/notes.txt"
export PATH="$tmp/bin:$PATH" BSP_BOARD="$tmp/board"
cd "$tmp/work"

# shellcheck source=/dev/null
source "$script"
[ "$(complete -p bsp)" = "complete -F _bsp bsp" ] || fail "complete -p bsp: $(complete -p bsp)"

# The candidates for LINE with the cursor at its end, sorted, on one line. The word bash
# hands the function is what follows the last space, '=' or ':' (escaped spaces aside).
candidates() {
  local line=$1 cur
  cur=$(sed -E 's/.*([^\\] |[=:])//' <<<"$line")
  [[ $line == *" " ]] && cur=""
  COMP_LINE=$line COMP_POINT=${#line} COMPREPLY=()
  _bsp bsp "$cur" ""
  printf '%s\n' "${COMPREPLY[@]}" | sort | xargs -d '\n' echo
}

while IFS='|' read -r line expected; do
  [ -n "$line" ] || continue
  got=$(candidates "$line")
  [ "$got" = "$expected" ] || fail "'$line': got '$got', not '$expected'"
done <<'CASES'
bsp it|items
bsp --board /tmp/b se|secureboot sensors serve
bsp nvram c|check compact
bsp flash update --as|--assume-yes
bsp sensors --c|--count --curves
bsp items list --trace=|all
bsp help nvram co|compact
bsp items get CPU\ Cache|CPU\ Cache\ Ratio
bsp items get 0x030600F|0x030600F0 0x030600F5 0x030600F9 0x030600FD
bsp items set AVX\ Off|AVX\ Offset=
bsp board set fan.chassis2 1234 fault.s|fault.smbus fault.super-io
bsp board set fan.chassis2 |
bsp nvram list fl|flash.bin
bsp flash read --plugin n|notes.txt
bsp --board |images
CASES
[ ! -e "$tmp/board" ] || fail "completing item names made the board state directory"
echo "completion checked"
