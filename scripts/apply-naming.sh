#!/usr/bin/env bash
# Renames the tree into the house naming style of .clang-tidy (board/, tools/, items/,
# common/, contracts/, romwriter/, tests/, bench/, fuzz/; varsmm/ and uefi/ keep the UEFI
# spelling). Semantic: clang-tidy over one compile database of all three trees proposes each
# rename with every use, in every tree; all are collected on the unchanged tree and applied
# together at the end. A function whose new name would clash with a type of the tree becomes
# Get<Name> instead (naming_fixes.py lists them).
#   scripts/apply-naming.sh [-j JOBS]
# Needs clang-tidy, run-clang-tidy, clang-apply-replacements and python3-yaml. Afterwards:
# build all three trees, run the tests, and scripts/check-naming.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=4
[ "${1:-}" = "-j" ] && jobs="$2"
scripts/naming-database.sh
fixes=build/naming/fixes
rm -rf "$fixes"
mkdir -p "$fixes"
if ! run-clang-tidy -p build/naming -j "$jobs" -quiet -export-fixes build/naming/raw-fixes.yml \
    -extra-arg=-Wno-error -extra-arg=-Wno-unknown-warning-option \
    '/(board|tools|items|common|contracts|romwriter|tests|bench|fuzz)/' >build/naming/apply.log 2>&1; then
    grep -E 'error: ' build/naming/apply.log | sort -u | head -20
    echo "apply-naming: clang-tidy could not analyse every file; nothing was changed" \
         "(see build/naming/apply.log)" >&2
    exit 1
fi
python3 scripts/naming_fixes.py build/naming/raw-fixes.yml "$fixes/house.yaml" \
    board tools items common contracts romwriter tests bench fuzz varsmm uefi
clang-apply-replacements "$fixes"
echo "apply-naming: done; build the three trees and run scripts/check-naming.sh"
