#!/usr/bin/env python3
"""Mutation sweep: plants one fault at a time in C++ sources (a comparison flipped, a condition
dropped or negated, a constant changed by one, a statement removed, a status or boolean swapped),
rebuilds one test binary with ninja and runs it; a mutant no test catches survives.

  mutation-sweep.py list   --root SRC [--per-function N] FILE...   the candidate mutants
  mutation-sweep.py run    --root SRC --build DIR --target T --test CMD --results OUT.jsonl
                           [--shards N] [--timeout S] [--jobs J] [--only ID,...] FILE...
  mutation-sweep.py report OUT.jsonl                                survivors and figures

The sources under --root are changed in place and restored after every mutant, so point it at
a scratch copy of the tree (and its own build directory), never at a worktree with work in it:

  mkdir /tmp/sweep && git archive HEAD | tar -x -C /tmp/sweep
  cd /tmp/sweep && cmake --preset x64 && cmake --build build/x64 --target romwriter_tests hwax
  scripts/mutation-sweep.py run --root . --build build/x64 --target romwriter_tests \
      --test build/x64/bin/romwriter_tests --results /tmp/rw.jsonl romwriter/*.cpp

A run first checks that the unchanged sources pass, resumes where OUT.jsonl left off, and with
--shards runs the binary as that many gtest shards side by side (fail-fast in each).
"""
import argparse
import hashlib
import json
import os
import random
import re
import subprocess
import sys
import time

# --- candidate mutants ---------------------------------------------------------------------

RELATIONAL = [(" == ", " != "), (" != ", " == "), (" < ", " <= "), (" <= ", " < "),
              (" > ", " >= "), (" >= ", " > ")]
LOGICAL = [(" && ", " || "), (" || ", " && ")]
ARITHMETIC = [(" + ", " - "), (" - ", " + "), (" += ", " -= "), (" -= ", " += "),
              (" |= ", " &= "), (" & ", " | "), (" | ", " & ")]
STATUS_SWAP = {
    "EFI_SUCCESS": "EFI_INVALID_PARAMETER",
    "kOk": "kResourceFailure",
    "true": "false",
    "false": "true",
}
INT_LITERAL = re.compile(r"(?<![\w.])(0[xX][0-9A-Fa-f]+|\d+)(u|U|ull|ULL|ul|UL)?(?![\w.])")
STATEMENT = re.compile(
    r"^(\s*)(\*?[A-Za-z_][\w:.\->\[\]() +*]*?\s*(\(|=[^=]|\+=|-=|\|=|&=|\+\+|--).*;)\s*$")
DECLARATION = re.compile(
    r"^\s*(const|constexpr|static|auto|bool|char|int|unsigned|void|u?int\d+_t|UINT\d+|INT\d+|"
    r"UINTN|INTN|BOOLEAN|CHAR16|VOID|EFI_\w+|return|if|for|while|else|case|default|using|"
    r"typedef|struct|enum|namespace|template|[A-Z][A-Z0-9_]+\s+\w+\s*[=;{(])\b")


def strip_comment(line):
    """The code part of a line (no // comment; strings are left alone)."""
    out, in_str, i = [], None, 0
    while i < len(line):
        c = line[i]
        if in_str:
            out.append(c)
            if c == "\\" and i + 1 < len(line):
                out.append(line[i + 1])
                i += 1
            elif c == in_str:
                in_str = None
        elif c in "\"'":
            in_str = c
            out.append(c)
        elif line.startswith("//", i):
            break
        else:
            out.append(c)
        i += 1
    return "".join(out)


def string_spans(code):
    spans, in_str, start = [], None, 0
    for i, c in enumerate(code):
        if in_str:
            if c == in_str and code[i - 1] != "\\":
                spans.append((start, i))
                in_str = None
        elif c in "\"'":
            in_str, start = c, i
    return spans


def in_spans(pos, spans):
    return any(a <= pos <= b for a, b in spans)


def function_starts(lines):
    """Line index -> name of the function or table that starts there (column-0 definitions)."""
    starts = {}
    for i, line in enumerate(lines):
        if not line or line[0] in " \t#/}{" or line.startswith(("namespace", "using", "extern \"C\"")):
            continue
        m = re.search(r"([A-Za-z_]\w*)\s*(\(|\[|=\s*\{|\{)", line)
        if m and not line.rstrip().endswith(";"):
            starts[i] = m.group(1)
        elif m and "[" in line and "=" in line:
            starts[i] = m.group(1)
    return starts


def candidates(path):
    with open(path) as f:
        lines = f.read().split("\n")
    starts = function_starts(lines)
    function = "(file)"
    in_block_comment = False
    out = []
    for i, line in enumerate(lines):
        if i in starts:
            function = starts[i]
        stripped = line.strip()
        if in_block_comment:
            if "*/" in stripped:
                in_block_comment = False
            continue
        if stripped.startswith("/*"):
            in_block_comment = "*/" not in stripped
            continue
        if (not stripped or stripped.startswith(("#", "//", "namespace", "static_assert",
                                                  "using ", "extern", "template"))
                or "Tag(\"" in stripped and stripped.startswith("constexpr uint32_t k")):
            continue
        code = strip_comment(line)
        spans = string_spans(code)

        def add(op, start, old, new):
            if in_spans(start, spans):
                return
            mutated = code[:start] + new + code[start + len(old):] + line[len(code):]
            out.append({"file": path, "line": i + 1, "function": function, "op": op,
                        "original": line, "mutated": mutated})

        for table, op in ((RELATIONAL, "relational"), (LOGICAL, "logical"),
                          (ARITHMETIC, "arithmetic")):
            for old, new in table:
                # Formatted code spaces binary operators; template brackets and "&&" have none.
                for m in re.finditer(re.escape(old), code):
                    add(op, m.start(), old, new)
        for m in re.finditer(r"!(?=[A-Za-z_(])", code):
            add("negation", m.start(), "!", "")
        for m in re.finditer(r"\bif \(", code):
            # Negate the whole condition when its parenthesis closes on this line.
            depth, j = 0, m.end() - 1
            while j < len(code):
                depth += code[j] == "("
                depth -= code[j] == ")"
                if depth == 0:
                    break
                j += 1
            if j < len(code):
                cond = code[m.end():j]
                add("negate-if", m.start(), "if (" + cond + ")", "if (!(" + cond + "))")
        literals = [m for m in INT_LITERAL.finditer(code)
                    if not re.search(r"\w\[$", code[:m.start()])]  # not an array's extent
        if len(literals) >= 4:  # a row of a byte table: one literal of it stands for the row
            literals = [literals[int(hashlib.sha1(code.encode()).hexdigest(), 16) % len(literals)]]
        for m in literals:
            text, suffix = m.group(1), m.group(2) or ""
            value = int(text, 16) if text.lower().startswith("0x") else int(text)
            fmt = (lambda v: hex(v)) if text.lower().startswith("0x") else str
            for delta in (1, -1):
                if value + delta < 0:
                    continue
                add("constant", m.start(), text + suffix, fmt(value + delta) + suffix)
        m = re.search(r"\breturn (\w+)\s*;", code)
        if m and m.group(1) in STATUS_SWAP:
            add("return", m.start(1), m.group(1), STATUS_SWAP[m.group(1)])
        elif m and (m.group(1).startswith("EFI_") or re.fullmatch(r"k[A-Z]\w*", m.group(1))):
            add("return", m.start(1), m.group(1),
                "EFI_SUCCESS" if m.group(1).startswith("EFI_") else "kOk")
        for m in re.finditer(r"(?<![\w.])(true|false)(?!\w)", code):
            if re.search(r"\breturn\s+$", code[:m.start()]):
                continue
            add("boolean", m.start(), m.group(1), STATUS_SWAP[m.group(1)])
        st = STATEMENT.match(code)
        if st and not DECLARATION.match(code) and code.count("(") == code.count(")"):
            add("delete", len(st.group(1)), st.group(2), "{}")
        m = re.match(r"^(\s*if \(.*\)) (\w.*;)\s*$", code)
        if m and m.group(1).count("(") == m.group(1).count(")"):
            add("delete", len(m.group(1)) + 1, m.group(2), "{}")
    return out


def sample(mutants, per_function, seed):
    """At most per_function mutants of each function, spread over the operators."""
    if per_function <= 0:
        return mutants
    rng = random.Random(seed)
    groups = {}
    for m in mutants:
        groups.setdefault((m["file"], m["function"]), []).append(m)
    chosen = []
    for key in groups:
        by_op = {}
        for m in groups[key]:
            by_op.setdefault(m["op"], []).append(m)
        for ms in by_op.values():
            rng.shuffle(ms)
        picked = []
        while len(picked) < per_function and any(by_op.values()):
            for op in sorted(by_op):
                if by_op[op] and len(picked) < per_function:
                    picked.append(by_op[op].pop())
        chosen.extend(sorted(picked, key=lambda m: m["line"]))
    return chosen


# --- running -------------------------------------------------------------------------------

def run_tests(command, shards, timeout):
    """(passed, first failing test or reason)."""
    procs = []
    for s in range(shards):
        env = dict(os.environ)
        if shards > 1:
            env.update(GTEST_TOTAL_SHARDS=str(shards), GTEST_SHARD_INDEX=str(s))
        procs.append(subprocess.Popen(command + ["--gtest_fail_fast", "--gtest_brief=1"],
                                      stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env,
                                      text=True, errors="replace", start_new_session=True))
    deadline = time.time() + timeout
    result = (True, "")
    for p in procs:
        try:
            out, _ = p.communicate(timeout=max(1, deadline - time.time()))
        except subprocess.TimeoutExpired:
            result = (False, "timeout")
            break
        if p.returncode != 0:
            failed = re.findall(r"\[  FAILED  \] (\S+)", out)
            result = (False, failed[0] if failed else "exit %d" % p.returncode)
            break
    for p in procs:
        if p.poll() is None:
            os.killpg(p.pid, 9)
            p.wait()
    return result


def run(args):
    mutants = []
    for f in args.files:
        mutants.extend(sample(candidates(os.path.join(args.root, f)), args.per_function, args.seed))
    if args.only:
        wanted = set(args.only.split(","))
        mutants = [m for m in mutants if mutant_id(m, args.root) in wanted]
    done = set()
    if os.path.exists(args.results) and not args.fresh:
        with open(args.results) as f:
            done = {json.loads(l)["id"] for l in f if l.strip()}
    print("%d mutants, %d already done" % (len(mutants), len(done)), flush=True)
    command = args.test.split()
    # A sweep means something only over a suite that passes without a mutant.
    subprocess.run(["ninja", "-C", args.build, "-j", str(args.jobs), args.target], check=True,
                   stdout=subprocess.DEVNULL)
    passed, detail = run_tests(command, args.shards, args.timeout)
    if not passed:
        sys.exit("the unchanged sources fail: %s" % detail)
    for m in mutants:
        mid = mutant_id(m, args.root)
        if mid in done:
            continue
        with open(m["file"]) as f:
            original = f.read()
        lines = original.split("\n")
        assert lines[m["line"] - 1] == m["original"], mid
        lines[m["line"] - 1] = m["mutated"]
        started = time.time()
        try:
            with open(m["file"], "w") as f:
                f.write("\n".join(lines))
            build = subprocess.run(["ninja", "-C", args.build, "-j", str(args.jobs), args.target],
                                   stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                                   errors="replace")
            if build.returncode != 0:
                status, detail = "stillborn", ""
            else:
                passed, detail = run_tests(command, args.shards, args.timeout)
                status = "survived" if passed else "killed"
        finally:
            with open(m["file"], "w") as f:
                f.write(original)
        record = dict(m, id=mid, file=os.path.relpath(m["file"], args.root), status=status,
                      detail=detail, seconds=round(time.time() - started, 1))
        with open(args.results, "a") as f:
            f.write(json.dumps(record) + "\n")
        print("%-9s %s %s" % (status, mid, detail), flush=True)
    # Leave the binary built from the unchanged sources.
    subprocess.run(["ninja", "-C", args.build, "-j", str(args.jobs), args.target],
                   stdout=subprocess.DEVNULL)


def mutant_id(m, root):
    rel = os.path.relpath(m["file"], root)
    h = hashlib.sha1((m["original"] + "\0" + m["mutated"]).encode()).hexdigest()[:6]
    return "%s:%d:%s:%s" % (rel, m["line"], m["op"], h)


def report(args):
    with open(args.results) as f:
        records = [json.loads(l) for l in f if l.strip()]
    figures = {}
    for r in records:
        figures[r["status"]] = figures.get(r["status"], 0) + 1
    for r in records:
        if r["status"] == "survived" or (args.all and r["status"] != "killed"):
            print("%s  [%s]\n  - %s\n  + %s" % (r["id"], r["function"], r["original"].strip(),
                                                r["mutated"].strip()))
    print(json.dumps(figures))


def main():
    p = argparse.ArgumentParser()
    sub = p.add_subparsers(dest="command", required=True)
    for name in ("list", "run"):
        s = sub.add_parser(name)
        s.add_argument("--root", required=True)
        s.add_argument("--per-function", type=int, default=0)
        s.add_argument("--seed", type=int, default=1)
        s.add_argument("files", nargs="+")
        if name == "run":
            s.add_argument("--build", required=True)
            s.add_argument("--target", required=True)
            s.add_argument("--test", required=True)
            s.add_argument("--results", required=True)
            s.add_argument("--shards", type=int, default=1)
            s.add_argument("--timeout", type=int, default=120)
            s.add_argument("--jobs", type=int, default=4)
            s.add_argument("--only", default="")
            s.add_argument("--fresh", action="store_true")
    r = sub.add_parser("report")
    r.add_argument("results")
    r.add_argument("--all", action="store_true")
    args = p.parse_args()
    if args.command == "list":
        total = 0
        for f in args.files:
            ms = sample(candidates(os.path.join(args.root, f)), args.per_function, args.seed)
            total += len(ms)
            for m in ms:
                print("%s  [%s]\n  - %s\n  + %s" % (mutant_id(m, args.root), m["function"],
                                                    m["original"].strip(), m["mutated"].strip()))
        print("total", total, file=sys.stderr)
    elif args.command == "run":
        run(args)
    else:
        report(args)


if __name__ == "__main__":
    main()
