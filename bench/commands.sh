#!/usr/bin/env bash
# Times whole bsp commands against a reference run side by side (A B A B ...): `bsp help` for
# process start, `cmp` of the same files for reading them. Prints, for each goal, the median of
# the pairwise wall-time ratios [min..max] and whether it is met, then the peak memory of the
# commands that have a memory goal, then what a changed firmware update writes to flash.bin.
# The cases are the goals' own: stores with live variables and full ones, stored changes that
# really change what is stored.
#
#   bench/commands.sh [BIN_DIR] [RUNS]      (default build/x64/bin, 7 runs)
#
# Needs python3, GNU time (/usr/bin/time) and strace (for the writes of an update).
set -euo pipefail
export LC_ALL=C  # EPOCHREALTIME with a decimal point
bench_dir=$(cd "$(dirname "$0")" && pwd)
bin=$(cd "${1:-build/x64/bin}" && pwd)
runs=${2:-7}
bsp="$bin/bsp"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export BSP_BOARD="$work/board"
guid=EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9

# ---- Fixtures --------------------------------------------------------------------------------
# A board with its flash (a capsule of the running image updated onto it) and 30 variables
# set through the driver: its flash.bin is a store with live variables.
"$bsp" capsule make default -o "$work/board.cap" >/dev/null
"$bsp" flash update "$work/board.cap" --assume-yes >/dev/null 2>&1
for ((i = 1; i <= 30; i++)); do
    "$bsp" var set "Live$i" --guid "$guid" --data "$(printf %04x "$i")" >/dev/null
done
cp "$BSP_BOARD/flash.bin" "$work/live.bin"
cp "$work/live.bin" "$work/live.copy"
cp "$work/board.cap" "$work/board.copy"

# The same store filled up with small variables to within 200 bytes of full.
python3 - "$work/live.bin" "$work/full.bin" <<'EOF'
import struct, sys
img = bytearray(open(sys.argv[1], "rb").read())
AREAS, SIZE = (0x500000, 0x530000), 0x30000

def bounds(base):  # where the records start and end in an area
    start = base + struct.unpack_from("<H", img, base + 48)[0] + 24
    end = start
    while img[end:end + 4] == b"NVAR":
        end += struct.unpack_from("<H", img, end + 4)[0]
    return start, end

base = max(AREAS, key=lambda b: bounds(b)[1] - bounds(b)[0])  # the area in use
end = bounds(base)[1]
guids = 0  # the GUID table grows down from the area's end
while img[base + SIZE - 16 * (guids + 1):base + SIZE - 16 * guids] != b"\xff" * 16:
    guids += 1
limit = base + SIZE - 16 * max(guids, 1) - 200
n = 0
while True:
    name = b"Fill%05d\0" % n
    record = b"NVAR" + struct.pack("<H", 11 + len(name) + 16) + b"\xff\xff\xff" + bytes([0x83, 0])
    record += name + bytes([n & 0xFF]) * 16
    if end + len(record) > limit:
        break
    img[end:end + len(record)] = record
    end += len(record)
    n += 1
open(sys.argv[2], "wb").write(img)
EOF
cp "$work/full.bin" "$work/full.copy"

# An NVRAM area with one variable updated 16,285 times.
python3 - "$work/chain.bin" <<'EOF'
import struct, sys, uuid
size, n = 0x30000, 16285
a = bytearray(b"\xff" * size)
a[0:16] = bytes(16)
struct.pack_into("<Q", a, 32, size)
a[40:44] = b"_FVH"
struct.pack_into("<HHH", a, 48, 72, 0, 0)
a[72:88] = uuid.UUID("CEF5B9A3-476D-497F-9FDC-E98143E0422C").bytes_le
a[90] = 1
a[92:95] = (size - 72).to_bytes(3, "little")
a[95] = 0xF0
a[size - 16:size] = uuid.UUID("11111111-2222-3333-0102-030405060708").bytes_le
at = 96
head = b"NVAR" + struct.pack("<H", 14) + (14).to_bytes(3, "little") + bytes([0x83, 0]) + b"V\0\x00"
a[at:at + 14] = head
at += 14
for i in range(n):
    nxt = 11 if i + 1 < n else 0xFFFFFF
    a[at:at + 11] = b"NVAR" + struct.pack("<H", 11) + nxt.to_bytes(3, "little") + bytes([0x88, i & 0xFF])
    at += 11
open(sys.argv[1], "wb").write(a)
EOF

# ---- The commands, as functions of the run number --------------------------------------------
help() { "$bsp" help; }
items_get() { "$bsp" items get 0x00060001; }
items_set_changed() { "$bsp" items set 0x10080003 $(($1 % 2)) --store; }  # 0, 1, 0, ...
var_set_new() {
    local value
    printf -v value %08x "$((0x5000 + $1))"
    "$bsp" var set Bench --guid "$guid" --data "$value"
}
list_live() { "$bsp" nvram list "$work/live.bin"; }
cmp_live() { cmp "$work/live.bin" "$work/live.copy"; }
list_full() { "$bsp" nvram list "$work/full.bin"; }
check_full() { "$bsp" nvram check "$work/full.bin"; }
cmp_full() { cmp "$work/full.bin" "$work/full.copy"; }
flash_check() { "$bsp" flash check "$work/board.cap"; }
flash_update() { "$bsp" flash update "$work/board.cap" --assume-yes; }
cmp_capsule() { cmp "$work/board.cap" "$work/board.copy"; }
check_chain() { "$bsp" nvram check "$work/chain.bin"; }
list_chain() { "$bsp" nvram list "$work/chain.bin"; }


# ratio LABEL GOAL A B: median of A/B wall time over side-by-side runs, A and B being the
# functions above (given the run number); no process but the command's own is timed.
ratio() {
    local label=$1 goal=$2 a=$3 b=$4 i t0 t1 t2 ratios=()
    "$a" 0 >/dev/null 2>&1 || true
    "$b" 0 >/dev/null 2>&1 || true
    for ((i = 1; i <= runs; i++)); do
        t0=$EPOCHREALTIME
        "$a" "$i" >/dev/null 2>&1 || true
        t1=$EPOCHREALTIME
        "$b" "$i" >/dev/null 2>&1 || true
        t2=$EPOCHREALTIME
        t0=$((10#${t0/./})) t1=$((10#${t1/./})) t2=$((10#${t2/./}))
        ratios+=("$(((t1 - t0) * 1000 / (t2 - t1 > 0 ? t2 - t1 : 1)))")
    done
    python3 "$bench_dir/ratio_report.py" "$label" "$goal" "${ratios[@]}"
}

# peak LABEL GOAL_MIB FUNCTION: the largest resident size over three runs.
peak() {
    local label=$1 goal=$2 fn=$3 i kb most=0
    for ((i = 1; i <= 3; i++)); do
        /usr/bin/time -f %M -o "$work/mem" bash -c "$(declare -f "$fn"); $(declare -p bsp work guid); $fn $i" \
            >/dev/null 2>&1 || true
        kb=$(tail -n 1 "$work/mem")
        ((kb > most)) && most=$kb
    done
    python3 -c "import sys; kb, goal = int(sys.argv[2]), float(sys.argv[3]); \
print(f'{sys.argv[1]:<48} {kb / 1024:7.1f} MiB goal <= {goal:<4g} {\"ok \" if kb / 1024 <= goal else \"MISS\"}')" \
        "$label" "$most" "$goal"
}

# ---- The goals ---------------------------------------------------------------------------------
echo "bsp command ratios, median of $runs side-by-side pairs [min..max]"
ratio "bsp items get / bsp help" 5 items_get help
ratio "bsp items set --store (a new value) / bsp help" 5 items_set_changed help
ratio "bsp var set (a new value) / bsp help" 5 var_set_new help
ratio "bsp nvram list (live variables) / cmp" 2 list_live cmp_live
ratio "bsp nvram list (full store) / cmp" 2 list_full cmp_full
ratio "bsp nvram check (full store) / cmp" 2 check_full cmp_full
ratio "bsp flash check / cmp" 3 flash_check cmp_capsule
ratio "bsp flash update (unchanged) / cmp" 4 flash_update cmp_capsule
ratio "bsp nvram check / list (16,285 updates)" 2 check_chain list_chain

echo "peak memory, largest of 3 runs"
peak "bsp items get" 48 items_get
peak "bsp items set --store (a new value)" 48 items_set_changed
peak "bsp flash update (unchanged)" 96 flash_update

# ---- What a changed update writes --------------------------------------------------------------
# Eight blocks of FV_MAIN changed; the plug-in programs those, both NVRAM areas (these flags
# always rewrite them) and a few blocks of update bookkeeping: flash.bin gets those blocks in
# place and nothing else, never a rewrite of the whole file.
echo "what bsp flash update writes to flash.bin"
if command -v strace >/dev/null; then
    python3 - "$BSP_BOARD/flash.bin" "$work/changed.bin" <<'EOF'
import sys
a = bytearray(open(sys.argv[1], "rb").read())
for k in range(8):
    at = 0x700000 + k * 0x20000
    a[at:at + 16] = bytes(x ^ 0x5A for x in a[at:at + 16])
open(sys.argv[2], "wb").write(a)
EOF
    "$bsp" capsule make "$work/changed.bin" -o "$work/changed.cap" >/dev/null
    strace -f -qq -e trace=pwrite64,write,rename,renameat,renameat2 -e signal=none \
        -o "$work/update.trace" "$bsp" flash update "$work/changed.cap" --assume-yes >/dev/null 2>&1
    python3 - "$work/update.trace" <<'EOF'
import re, sys
blocks, written, rewrites = set(), 0, 0
for line in open(sys.argv[1]):
    if re.search(r"rename(at2?)?\(.*flash\.bin", line):
        rewrites += 1
    m = re.search(r"pwrite64\(\d+, .*, (\d+), (\d+)\) = (\d+)", line)
    if m:
        n, at = int(m.group(3)), int(m.group(2))
        written += n
        blocks.update(range(at // 4096, (at + n - 1) // 4096 + 1))
nvram = sum(1 for b in blocks if 0x500 <= b < 0x560)
changed = sum(1 for k in range(8) if (0x700000 + k * 0x20000) // 4096 in blocks)
other = len(blocks) - nvram - changed
ok = rewrites == 0 and changed == 8 and other <= 8
print(f"{'bsp flash update (8 blocks changed)':<48} {len(blocks):4d} blocks, {written / 1024:.0f} KiB written"
      f" in place: 8 changed, {nvram} NVRAM, {other} bookkeeping; {rewrites} whole rewrites"
      f"  {'ok ' if ok else 'MISS'}")
EOF
else
    echo "(skipped: strace is not installed)"
fi

# ---- The bridges and the page ------------------------------------------------------------------
# Their goals, measured by their own scripts so that one run prints every goal: `cat` of a
# variable file through the efivarfs bridge / bsp var get (<= 2), `sensors` through the hwmon
# bridge / bsp sensors (<= 2) (both need root and FUSE); the page's first paint (<= 300 ms) and
# the CPU share of its live view (< 2 %) (both need Chromium). BSP_BENCH_COMMANDS_ONLY=1 stops
# here.
[ "${BSP_BENCH_COMMANDS_ONLY:-0}" = 1 ] && exit 0
echo
if [ "$(id -u)" -eq 0 ] && [ -e /dev/fuse ] && command -v sensors >/dev/null; then
    "$bench_dir/bridges.sh" "$bin"
else
    echo "(bridges skipped: they need root, /dev/fuse and lm-sensors)"
fi
echo
if command -v chromium >/dev/null && command -v chromedriver >/dev/null; then
    "$bench_dir/page.sh" "$bin"
else
    echo "(page skipped: it needs chromium and chromium-driver)"
fi
