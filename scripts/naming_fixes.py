#!/usr/bin/env python3
"""Adjusts the renames clang-tidy proposes before they are applied.

A function or method whose house-style name would clash with a type (the accessor
`Machine& machine()` would become `Machine()` and hide the type `Machine` in its class) is
named `Get<Name>` instead, with every use. A clash is the type the declaration returns, or a
type of that name anywhere in the tree (a test's alias hides a fixture's method as surely as
a nested type hides its class's). Reads the fixes clang-tidy exported (one YAML
file), writes the adjusted fixes, and prints what it changed.

    naming_fixes.py RAW.yaml OUT.yaml SOURCE_DIR...
"""
import os
import re
import sys

import yaml

CALLABLE = re.compile(r"invalid case style for [\w ]*?(?:method|function) '(\w+)'")


TYPE = re.compile(r"\b(?:class|struct|union|enum(?:\s+class)?)\s+([A-Za-z_]\w*)\s*[:{;]"
                  r"|\busing\s+([A-Za-z_]\w*)\s*=")


def type_names(source_dirs):
    names = set()
    for top in source_dirs:
        for root, _, files in os.walk(top):
            for name in files:
                if name.endswith((".h", ".cpp")):
                    path = os.path.join(root, name)
                    with open(path, encoding="utf-8", errors="replace") as f:
                        names.update(a or b for a, b in TYPE.findall(f.read()))
    return names


def returns_its_own_type(message, new_name):
    """Whether the declaration line names the type new_name before the function's name."""
    path, offset = message.get("FilePath"), message.get("FileOffset")
    if not path or offset is None or not os.path.exists(path):
        return False
    with open(path, "rb") as f:
        data = f.read()
    start = data.rfind(b"\n", 0, offset) + 1
    before = data[start:offset].decode("utf-8", errors="replace")
    return re.search(r"\b" + re.escape(new_name) + r"\b", before) is not None


def main():
    raw, out, sources = sys.argv[1], sys.argv[2], sys.argv[3:]
    with open(raw) as f:
        fixes = yaml.safe_load(f) or {}
    types = type_names(sources)
    changed = {}
    for d in fixes.get("Diagnostics") or []:
        message = d.get("DiagnosticMessage", {})
        m = CALLABLE.search(message.get("Message", ""))
        replacements = message.get("Replacements") or []
        if not m or not replacements:
            continue
        new_name = replacements[0]["ReplacementText"]
        if (m.group(1) in changed or new_name in types or
                returns_its_own_type(message, new_name)):
            changed[m.group(1)] = "Get" + new_name
            for r in replacements:
                r["ReplacementText"] = changed[m.group(1)]
    with open(out, "w") as f:
        yaml.safe_dump(fixes, f, sort_keys=False)
    for old, new in sorted(changed.items()):
        print(f"naming: {old} -> {new} (a type has the plain name)")


if __name__ == "__main__":
    main()
