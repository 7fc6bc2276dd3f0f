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


def conditional(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return any(line.lstrip().startswith(("#if", "#else", "#elif")) for line in f)


for tree in ("x64", "x86", "x64-asan"):
    with open(os.path.join(root, "build", tree, "compile_commands.json")) as f:
        for entry in json.load(f):
            path = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
            rel = os.path.relpath(path, root)
            # One command per file: the first tree that builds it, and the others too for a
            # file with preprocessor conditions (a 32-bit-only branch is renamed as well).
            if rel.split(os.sep)[0] not in areas:
                continue
            if rel in seen and not conditional(path):
                continue
            if (rel, tree) not in seen:
                seen.add(rel)
                seen.add((rel, tree))
                # clang does not know this GCC-only flag of the freestanding runtime.
                entry["command"] = entry["command"].replace(" -fno-tree-loop-distribute-patterns", "")
                merged.append(entry)
with open(os.path.join(root, "build", "naming", "compile_commands.json"), "w") as f:
    json.dump(merged, f, indent=1)
print(f"naming database: {len(merged)} translation units")
PY
