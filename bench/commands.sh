#!/usr/bin/env bash
# Times whole bsp commands against a reference run side by side (A B A B ...): `bsp help` for
# process start, `cmp` of the same files for reading them. Prints the median of the pairwise
# wall-time ratios and the peak memory of each command against its goal.
#
#   bench/commands.sh [BIN_DIR] [RUNS]      (default build/x64/bin, 7 runs)
set -euo pipefail
bin=$(cd "${1:-build/x64/bin}" && pwd)
runs=${2:-7}
bsp="$bin/bsp"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export BSP_BOARD="$work/board"

# A board state with its flash, a capsule of the running image, and copies for cmp.
"$bsp" capsule make default -o "$work/board.cap" >/dev/null
"$bsp" flash update "$work/board.cap" >/dev/null 2>&1
cp "$BSP_BOARD/flash.bin" "$work/flash.bin"
cp "$work/flash.bin" "$work/flash.copy"
cp "$work/board.cap" "$work/board.copy"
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

# run LABEL GOAL MEMGOAL_MIB -- A... -- B...: median of A/B wall time, peak memory of A.
run() {
    local label=$1 goal=$2 memgoal=$3
    shift 3
    [ "$1" = "--" ] && shift
    local a=() b=()
    while [ "$1" != "--" ]; do a+=("$1"); shift; done
    shift
    b=("$@")
    "${a[@]}" >/dev/null 2>&1 || true
    "${b[@]}" >/dev/null 2>&1 || true
    local ratios=() peak=0
    for ((i = 0; i < runs; i++)); do
        local t0 t1 t2 kb
        t0=$(date +%s%N)
        /usr/bin/time -f %M -o "$work/mem" "${a[@]}" >/dev/null 2>&1 || true
        t1=$(date +%s%N)
        "${b[@]}" >/dev/null 2>&1 || true
        t2=$(date +%s%N)
        kb=$(tail -n 1 "$work/mem")
        ((kb > peak)) && peak=$kb
        ratios+=("$(((t1 - t0) * 1000 / (t2 - t1 > 0 ? t2 - t1 : 1)))")
    done
    python3 - "$label" "$goal" "$memgoal" "$peak" "${ratios[@]}" <<'EOF'
import statistics, sys
label, goal, memgoal, peak = sys.argv[1], float(sys.argv[2]), sys.argv[3], int(sys.argv[4])
r = sorted(int(x) / 1000 for x in sys.argv[5:])
med = statistics.median(r)
mem = f"peak {peak / 1024:6.1f} MiB" + (f" (goal <= {memgoal} MiB)" if memgoal != "-" else "")
print(f"{label:<44} {med:7.2f}x  goal <= {goal:<4g} {'ok ' if med <= goal else 'MISS'}"
      f"  [{r[0]:.2f}..{r[-1]:.2f}]  {mem}")
EOF
}

help=("$bsp" help)
echo "bsp command ratios, median of $runs side-by-side pairs [min..max]"
run "bsp items get / bsp help" 5 48 -- "$bsp" items get 0x00060001 -- "${help[@]}"
run "bsp items set --store / bsp help" 5 48 -- "$bsp" items set 0x10080003 1 --store -- "${help[@]}"
run "bsp nvram list (16 MiB) / cmp" 2 - -- "$bsp" nvram list "$work/flash.bin" \
    -- cmp "$work/flash.bin" "$work/flash.copy"
run "bsp flash check / cmp" 3 - -- "$bsp" flash check "$work/board.cap" \
    -- cmp "$work/board.cap" "$work/board.copy"
run "bsp flash update (unchanged) / cmp" 4 96 -- "$bsp" flash update "$work/board.cap" \
    -- cmp "$work/board.cap" "$work/board.copy"
run "bsp nvram check / list (16,285 updates)" 2 - -- "$bsp" nvram check "$work/chain.bin" \
    -- "$bsp" nvram list "$work/chain.bin"
