#!/usr/bin/env bash
# Writes the compile databases of the naming scripts: every translation unit of the three
# trees (x64, x86, x64-asan with the fuzz targets) outside the UEFI code. build/naming holds one
# command per file, from the first tree that builds it; build/naming/TREE holds the other
# trees' commands for files with preprocessor branches, analysed in passes of their own
# (clang-tidy reports a name once per run, with the uses its first command sees). The trees
# are configured when needed; nothing is built.
set -euo pipefail
cd "$(dirname "$0")/.."
for tree in x64 x86 x64-asan; do
    [ -f "build/$tree/compile_commands.json" ] || cmake --preset "$tree" >/dev/null
done
rm -rf build/naming/x86 build/naming/x64-asan
mkdir -p build/naming
python3 - "$PWD" <<'PY'
import json, os, re, sys
root = sys.argv[1]
areas = ("board", "tools", "items", "common", "contracts", "romwriter", "tests", "bench", "fuzz")


def conditional(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return any(line.lstrip().startswith(("#if", "#else", "#elif")) for line in f)


seen, databases = set(), {"": []}
for tree in ("x64", "x86", "x64-asan"):
    with open(os.path.join(root, "build", tree, "compile_commands.json")) as f:
        for entry in json.load(f):
            path = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
            rel = os.path.relpath(path, root)
            if rel.split(os.sep)[0] not in areas or (rel in seen and not conditional(path)):
                continue
            database = tree if rel in seen else ""
            seen.add(rel)
            # clang does not know this GCC-only flag of the freestanding runtime.
            command = entry["command"].replace(" -fno-tree-loop-distribute-patterns", "")
            # clang-tidy reads the sources, not the build's precompiled GoogleTest header
            # (gcc's would not even load into clang).
            command = re.sub(r" -Xclang -include-pch -Xclang \S+ -Xclang -include -Xclang \S+"
                             r"| -include \S+cmake_pch\.hxx| -Winvalid-pch", "", command)
            entry["command"] = command
            databases.setdefault(database, []).append(entry)
for database, entries in databases.items():
    os.makedirs(os.path.join(root, "build", "naming", database), exist_ok=True)
    with open(os.path.join(root, "build", "naming", database, "compile_commands.json"), "w") as f:
        json.dump(entries, f, indent=1)
print("naming databases: " + ", ".join(f"{d or 'first'} {len(e)}" for d, e in databases.items()))
PY
