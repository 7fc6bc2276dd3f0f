#!/usr/bin/env bash
# Renames the tree into the house naming style of .clang-tidy (board/, tools/, items/,
# common/, contracts/, tests/, bench/, fuzz/; varsmm/ and uefi/ keep the UEFI spelling).
# Semantic: clang-tidy --fix over one compile database of all three trees, so a name changes
# with every use, in every tree, at once. Every translation unit is analysed on the unchanged
# tree first and all replacements are applied together at the end.
#   scripts/apply-naming.sh [-j JOBS]
# Afterwards: build all three trees, run the tests, and scripts/check-naming.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=4
[ "${1:-}" = "-j" ] && jobs="$2"
scripts/naming-database.sh
run-clang-tidy -p build/naming -j "$jobs" -quiet -fix -format-style=none \
    -extra-arg=-Wno-error -extra-arg=-Wno-unknown-warning-option \
    -extra-arg=-Wno-ignored-optimization-argument \
    '/(board|tools|items|common|contracts|tests|bench|fuzz)/' >build/naming/apply.log 2>&1 || {
    tail -30 build/naming/apply.log
    echo "apply-naming: clang-tidy failed; see build/naming/apply.log" >&2
    exit 1
}
echo "apply-naming: done; the log is build/naming/apply.log"
