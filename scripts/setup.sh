#!/usr/bin/env bash
# Installs the system packages the build needs, only those that are missing.
#   scripts/setup.sh          what every tree and test needs
#   scripts/setup.sh --run    only what building and running bsp needs (./dev run): no tests,
#                             no Windows images, no naming check
# The PE trees need the mingw-w64 compilers (posix thread model, for GoogleTest), wine with
# its 32-bit half (the i386 architecture) to run their tests, and clang with lld for the EFI
# image of the variable driver; the naming check needs clang-tidy (and the rename
# clang-apply-replacements and python3-yaml); the secure-boot tests make their keys with the
# openssl and efitools commands. The command benchmark measures with GNU time and strace.
# bsp's bridges serve the board through FUSE 3 (libfuse3-dev);
# their tests run the OS's own tools against them: efivar, efibootmgr, mokutil and efitools
# (chattr from e2fsprogs, sfdisk from fdisk for a loop disk), lm-sensors and fancontrol.
# bsp serve needs cpp-httplib, the page's browser tests Debian's chromium, chromium-driver and
# python3-selenium.
set -euo pipefail
needed=(cmake ninja-build g++ g++-multilib clang lld libclang-rt-14-dev googletest libgtest-dev
        libgmock-dev libbenchmark-dev acpica-tools libssl-dev openssl nlohmann-json3-dev libcli11-dev efitools
        python3 g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix wine wine64 wine32:i386
        clang-tidy clang-tools python3-yaml
        # the bridges (FUSE 3) and the OS tools their tests run against them
        pkg-config libfuse3-dev fuse3 efivar efibootmgr mokutil lm-sensors fancontrol fdisk e2fsprogs
        # varsmm.efi under the platform's own firmware (qemu, OVMF); hardening-check (devscripts);
        # the Debian package: dpkg-shlibdeps (dpkg-dev) and file for cpack, lintian to check it
        qemu-system-x86 ovmf ovmf-ia32 devscripts dpkg-dev file lintian
        # the command benchmark: peak memory (time) and the writes a command makes (strace)
        time strace
        # the manual pages' test reads them with man, lexgrog and groff
        man-db groff-base
        # bsp serve, and the page's browser tests
        libcpp-httplib-dev chromium chromium-driver python3-selenium)
# bsp and its 32-bit companion on the board model, without the PE images or the tests (the
# GoogleTest sources only because every tree's configuration reads them).
if [ "${1:-}" = "--run" ]; then
  needed=(cmake ninja-build g++ g++-multilib googletest acpica-tools libssl-dev
          nlohmann-json3-dev libcli11-dev pkg-config libfuse3-dev fuse3 libcpp-httplib-dev)
fi
missing=()
for p in "${needed[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  export DEBIAN_FRONTEND=noninteractive
  if [[ " ${missing[*]}" == *":i386"* ]]; then
    dpkg --print-foreign-architectures | grep -qx i386 || $sudo_cmd dpkg --add-architecture i386
  fi
  $sudo_cmd apt-get update -qq
  $sudo_cmd apt-get install -y -qq "${missing[@]}" >/dev/null
fi
