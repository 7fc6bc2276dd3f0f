#!/usr/bin/env bash
# Fails when a name outside the UEFI code breaks the house naming style of .clang-tidy, and
# lists every such name with its place.
#   scripts/check-naming.sh [-j JOBS]
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=4
[ "${1:-}" = "-j" ] && jobs="$2"
scripts/naming-database.sh >/dev/null
log=build/naming/check.log
: >"$log"
for database in build/naming build/naming/x86 build/naming/x64-asan; do
    run-clang-tidy -p "$database" -j "$jobs" -quiet -extra-arg=-fno-color-diagnostics \
        -extra-arg=-Wno-error -extra-arg=-Wno-unknown-warning-option \
        -extra-arg=-Wno-ignored-optimization-argument \
        '/(board|tools|items|common|contracts|romwriter|tests|bench|fuzz)/' >>"$log" 2>&1 || true
done
# Each header is analysed once per translation unit that includes it: count names once, in
# plain text (run-clang-tidy may colour its output).
grep -E 'warning: .*\[readability-identifier-naming\]' "$log" | sed 's/\x1b\[[0-9;]*m//g' | sort -u \
    >build/naming/violations.txt || true
count=$(wc -l <build/naming/violations.txt)
if [ "$count" -ne 0 ]; then
    head -50 build/naming/violations.txt
    echo "check-naming: $count names break the house style (all in build/naming/violations.txt)" >&2
    exit 1
fi
if grep -qE 'error: ' "$log"; then
    grep -E 'error: ' "$log" | sort -u | head -20
    echo "check-naming: clang-tidy could not analyse every file (see $log)" >&2
    exit 1
fi
echo "check-naming: every name follows the house style"
