#!/bin/bash
# uefi_boot.sh x64|ia32 IMAGE: boots the platform's own UEFI firmware (OVMF) under qemu (TCG)
# with a FAT drive holding IMAGE as varsmm.efi and a startup script that loads it. The
# firmware's loader must accept, relocate and start the driver, whose entry finds no SMM
# environment and returns EFI_UNSUPPORTED cleanly; the shell goes on to the next line and
# powers off.
#
# The firmware also loads an image of the other width and then refuses to start it with the
# same status, so the machine type is checked first: for an image of the firmware's own width,
# StartImage answers EFI_UNSUPPORTED only from the image's entry.
set -u
arch=$1
image=$2
if [ "$arch" = x64 ]; then
  machine=8664
  qemu=(qemu-system-x86_64 -machine q35)
  code=/usr/share/OVMF/OVMF_CODE_4M.fd
  vars=/usr/share/OVMF/OVMF_VARS_4M.fd
else
  # Debian's only ia32 build is the secure-boot one, which needs SMM and a secure flash; with
  # its empty variable store secure boot is off.
  machine=014c
  qemu=(qemu-system-i386 -machine q35,smm=on -global driver=cfi.pflash01,property=secure,value=on)
  code=/usr/share/OVMF/OVMF32_CODE_4M.secboot.fd
  vars=/usr/share/OVMF/OVMF32_VARS_4M.fd
fi
missing=""
command -v "${qemu[0]}" >/dev/null || missing="${qemu[0]} (package qemu-system-x86)"
[ -f "$code" ] && [ -f "$vars" ] || missing="$missing $code (package ovmf$([ "$arch" = ia32 ] && echo -ia32))"
if [ -n "$missing" ]; then
  echo "missing:$missing: run scripts/setup.sh"
  [ "${CI:-}" = true ] && exit 1
  exit 77
fi

pe=$(od -An -tu4 -j60 -N4 "$image" | tr -d ' ')
found=$(od -An -tx2 -j$((pe + 4)) -N2 "$image" | tr -d ' ')
if [ "$found" != "$machine" ]; then
  echo "FAILED: $image is not a PE image for $arch (machine $found, expected $machine)"
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/fat"
cp "$image" "$work/fat/varsmm.efi"
cp "$vars" "$work/vars.fd"
printf '%s\r\n' '@echo -off' 'echo BSP-LOAD' 'load FS0:\varsmm.efi' 'echo BSP-AFTER' 'reset -s' \
  >"$work/fat/startup.nsh"

# The shell waits five seconds before the startup script unless a key arrives: one is sent as
# soon as it has mapped the drives.
coproc QEMU { exec timeout 60 "${qemu[@]}" -accel tcg -nographic -net none -m 256 \
  -drive if=pflash,format=raw,readonly=on,file="$code" \
  -drive if=pflash,format=raw,file="$work/vars.fd" \
  -drive format=raw,file=fat:rw:"$work/fat" 2>&1; }
pid=$QEMU_PID
log="$work/serial.log"
sent=0
while IFS= read -r line <&"${QEMU[0]}"; do
  printf '%s\n' "$line" >>"$log"
  if [ $sent = 0 ] && [[ $line == *"Mapping table"* ]]; then
    printf '\r' >&"${QEMU[1]}"
    sent=1
  fi
done
wait "$pid"
rc=$?
# The serial console carries the shell's colours; the lines are read without them.
text=$(sed -e 's/\x1b\[[0-9;=]*[A-Za-z]//g' -e 's/\r//g' "$log")
fail() {
  printf '%s\n' "$text" | tail -40
  echo "FAILED: $*"
  exit 1
}
[ $rc = 0 ] || fail "qemu ended with status $rc (124: no power-off within 60 s)"
expected="Image 'FS0:\\varsmm.efi' error in StartImage: Unsupported"
after=$(printf '%s\n' "$text" | sed -n '/^BSP-LOAD$/,$p')
[ -n "$after" ] || fail "the startup script did not run"
printf '%s\n' "$after" | sed -n 2p | grep -qxF "$expected" ||
  fail "the load did not end in: $expected"
printf '%s\n' "$after" | sed -n 3p | grep -qx 'BSP-AFTER' || fail "the shell did not go on after the load"
printf '%s\n' "$after" | head -3
