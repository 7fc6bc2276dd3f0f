#!/usr/bin/env bash
# Writes build/naming/compile_commands.json: every translation unit of the three trees (x64,
# x86, x64-asan with the fuzz targets) outside the UEFI code, for the naming scripts. The
# trees are configured when needed; nothing is built.
set -euo pipefail
cd "$(dirname "$0")/.."
for tree in x64 x86 x64-asan; do
    [ -f "build/$tree/compile_commands.json" ] || cmake --preset "$tree" >/dev/null
done
mkdir -p build/naming
python3 - "$PWD" <<'PY'
import json, os, sys
root = sys.argv[1]
areas = ("board", "tools", "items", "common", "contracts", "romwriter", "tests", "bench", "fuzz")
seen, merged = set(), []
for tree in ("x64", "x86", "x64-asan"):
    with open(os.path.join(root, "build", tree, "compile_commands.json")) as f:
        for entry in json.load(f):
            path = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
            rel = os.path.relpath(path, root)
            # One command per file: the first tree that builds it.
            if rel.split(os.sep)[0] in areas and rel not in seen:
                seen.add(rel)
                # clang does not know this GCC-only flag of the freestanding runtime.
                entry["command"] = entry["command"].replace(" -fno-tree-loop-distribute-patterns", "")
                merged.append(entry)
with open(os.path.join(root, "build", "naming", "compile_commands.json"), "w") as f:
    json.dump(merged, f, indent=1)
print(f"naming database: {len(merged)} translation units")
PY
