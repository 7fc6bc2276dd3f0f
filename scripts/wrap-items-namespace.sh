#!/usr/bin/env bash
# Puts the item provider's code (items/) into one namespace, hwitems by default:
#   scripts/wrap-items-namespace.sh [NAME]
# Each header and source of items/ gets `namespace NAME {` after its includes and the closing
# brace at its end. The files that define the C-linkage exports stay in the global namespace,
# where the contract declares them, and get `using namespace NAME;` after their includes, as
# do the tests, fuzz targets and benchmarks that include the provider's headers. Run it on a
# tree that builds; afterwards build the x86 tree and run its tests. A file already in the
# namespace is left alone.
set -euo pipefail
cd "$(dirname "$0")/.."
name="${1:-hwitems}"
python3 - "$name" <<'PY'
import pathlib, re, sys

name = sys.argv[1]
include = re.compile(r'^\s*#\s*(include|pragma once)\b')


def after_includes(lines):
    """Index of the line after the last include (or #pragma once) at the top of the file."""
    last = -1
    for i, line in enumerate(lines):
        if include.match(line):
            last = i
        elif line.strip() and not line.lstrip().startswith("//") and last >= 0:
            break
    return last + 1


def wrap(path):
    text = path.read_text()
    if f"namespace {name} {{" in text:
        return False
    lines = text.rstrip("\n").split("\n")
    at = after_includes(lines)
    body = lines[at:]
    while body and not body[0].strip():
        body.pop(0)
    head = lines[:at]
    out = head + ([""] if head else []) + [f"namespace {name} {{", ""] + body + [
        "", f"}}  // namespace {name}"]
    path.write_text("\n".join(out) + "\n")
    return True


def use(path):
    text = path.read_text()
    directive = f"using namespace {name};"
    if directive in text:
        return False
    lines = text.rstrip("\n").split("\n")
    at = after_includes(lines)
    lines[at:at] = ["", f"// The item provider's code lives in {name}.", directive]
    path.write_text("\n".join(lines) + "\n")
    return True


provider_header = re.compile(r'#include "items/(framework|platform|families|entry)/')
# A file that defines C-linkage exports (the load handler, main/mainA/mainW) stays in the
# global namespace, where the contract declares them, and uses the namespace instead.
exports = re.compile(r'^extern "C"', re.M)
sources = [p for p in sorted(pathlib.Path("items").rglob("*")) if p.suffix in (".h", ".cpp")]
wrapped = sum(wrap(p) for p in sources if not exports.search(p.read_text()))
users = [p for top in ("tests", "fuzz", "bench") for p in sorted(pathlib.Path(top).rglob("*"))
         if p.suffix in (".h", ".cpp") and provider_header.search(p.read_text())]
users += [p for p in sources
          if exports.search(p.read_text()) and provider_header.search(p.read_text())]
used = sum(use(p) for p in users)
print(f"wrap-items-namespace: {wrapped} files of items/ in namespace {name}, {used} files use it")
PY
