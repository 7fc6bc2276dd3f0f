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
# One pass per database (see naming-database.sh); each pass's fixes are adjusted on their own
# and all are applied together (identical replacements count once).
for database in build/naming build/naming/x86 build/naming/x64-asan; do
    pass=$(basename "$database")
    if ! run-clang-tidy -p "$database" -j "$jobs" -quiet -export-fixes "build/naming/raw-$pass.yml" \
        -extra-arg=-Wno-error -extra-arg=-Wno-unknown-warning-option \
        '/(board|tools|items|common|contracts|romwriter|tests|bench|fuzz)/' >"build/naming/apply-$pass.log" 2>&1; then
        grep -E 'error: ' "build/naming/apply-$pass.log" | sort -u | head -20
        echo "apply-naming: clang-tidy could not analyse every file; nothing was changed" \
             "(see build/naming/apply-$pass.log)" >&2
        exit 1
    fi
    [ -f "build/naming/raw-$pass.yml" ] || continue
    python3 scripts/naming_fixes.py "build/naming/raw-$pass.yml" "$fixes/$pass.yaml" \
        board tools items common contracts romwriter tests bench fuzz varsmm uefi
done
clang-apply-replacements "$fixes"
echo "apply-naming: done; build the three trees and run scripts/check-naming.sh"
