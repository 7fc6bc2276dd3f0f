#!/usr/bin/env bash
# Installs the system packages the build needs, only those that are missing.
set -euo pipefail
needed=(cmake ninja-build g++ g++-multilib clang lld libclang-rt-14-dev googletest libgtest-dev
        libgmock-dev libbenchmark-dev acpica-tools libssl-dev efitools python3)
missing=()
for p in "${needed[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo_cmd apt-get update -qq
  $sudo_cmd apt-get install -y -qq "${missing[@]}" >/dev/null
fi
