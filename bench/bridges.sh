#!/usr/bin/env bash
# Times the OS's tools through the bridges against the bsp commands they stand for, side by
# side (A B A B ...), and prints for each goal the median of the pairwise wall-time ratios
# [min..max] and whether it is met:
#   cat of a variable file through `bsp var mount`      / bsp var get NAME   (goal <= 2)
#   sensors through `bsp sensors mount` (as hwmon0)      / bsp sensors        (goal <= 2)
# Each timed command starts on an idle mount (the mount has let the board go), as a tool run
# by a person does, and no process but the command's own is timed.
#
#   bench/bridges.sh [BIN_DIR] [RUNS]      (default build/x64/bin, 15 runs)
#
# Needs root, /dev/fuse, unshare, python3 and lm-sensors; runs in a private mount namespace
# of its own (a tmpfs over /sys/class there holds the hwmon link).
set -euo pipefail
if [ -z "${BSP_BRIDGES_BENCH_NAMESPACE:-}" ]; then
    exec unshare -m --propagation private env BSP_BRIDGES_BENCH_NAMESPACE=1 "$0" "$@"
fi
export LC_ALL=C  # EPOCHREALTIME with a decimal point
bench_dir=$(cd "$(dirname "$0")" && pwd)
bin=$(cd "${1:-build/x64/bin}" && pwd)
runs=${2:-15}
bsp="$bin/bsp"
work=$(mktemp -d)
mounts=()
cleanup() {
    local pid
    for pid in "${mounts[@]}"; do kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT
export BSP_BOARD="$work/board"
command -v sensors >/dev/null || { echo "bridges.sh: sensors (lm-sensors) is not installed" >&2; exit 1; }

# mount DIR TYPE ARGS...: starts `bsp ARGS DIR` and waits until DIR is mounted.
mount_bridge() {
    local dir=$1 type=$2 i
    shift 2
    mkdir -p "$dir"
    "$bsp" "$@" "$dir" 2>"$work/$type.err" &
    mounts+=($!)
    for ((i = 0; i < 500; i++)); do
        findmnt -n -t "$type" "$dir" >/dev/null && return 0
        sleep 0.01
    done
    echo "bridges.sh: $dir was not mounted:" >&2
    cat "$work/$type.err" >&2
    exit 1
}

"$bsp" var list >/dev/null 2>&1  # a board state directory with its driver started
mount_bridge "$work/efivars" fuse.efivarfs var mount
mount -t tmpfs tmpfs /sys/class
device=/sys/class/bsp-devices/bsp_superio.656
mkdir -p "$device" /sys/class/hwmon
ln -s /sys/bus/platform "$device/subsystem"
mount_bridge "$work/hwmon" fuse.hwmon sensors mount --device "$device"
ln -s "$work/hwmon" /sys/class/hwmon/hwmon0

var_file() { cat "$work/efivars/BootOrder-8be4df61-93ca-11d2-aa0d-00e098032b8c"; }
var_get() { "$bsp" var get BootOrder; }
sensors_tool() { sensors; }
sensors_bsp() { "$bsp" sensors; }

# ratio LABEL GOAL A B: median of A/B wall time over side-by-side runs of the functions A
# and B, each started after the mounts have gone idle.
ratio() {
    local label=$1 goal=$2 a=$3 b=$4 i t0 t1 t2 t3 ratios=()
    "$a" >/dev/null 2>&1 || true
    "$b" >/dev/null 2>&1 || true
    for ((i = 1; i <= runs; i++)); do
        sleep 0.05
        t0=$EPOCHREALTIME
        "$a" >/dev/null 2>&1 || true
        t1=$EPOCHREALTIME
        sleep 0.05
        t2=$EPOCHREALTIME
        "$b" >/dev/null 2>&1 || true
        t3=$EPOCHREALTIME
        t0=$((10#${t0/./})) t1=$((10#${t1/./})) t2=$((10#${t2/./})) t3=$((10#${t3/./}))
        ratios+=("$(((t1 - t0) * 1000 / (t3 - t2 > 0 ? t3 - t2 : 1)))")
    done
    python3 "$bench_dir/ratio_report.py" "$label" "$goal" "${ratios[@]}"
}

ratio "cat of a variable file / bsp var get" 2 var_file var_get
ratio "sensors through hwmon0 / bsp sensors" 2 sensors_tool sensors_bsp
