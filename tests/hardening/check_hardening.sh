#!/bin/sh
# check_hardening.sh FILE... [-- THIN...]: every FILE is a position-independent executable or
# a shared library with the stack protector, fortified C library calls, full RELRO and
# immediate binding. THIN files are the forwarding stand-ins, some with no function that has a
# buffer and no call the compiler cannot prove safe, so hardening-check finds no instrumented
# one to show: for them only RELRO and immediate binding are checked.
if ! command -v hardening-check >/dev/null 2>&1; then
  echo "hardening-check (package devscripts) is missing: run scripts/setup.sh"
  [ "${CI:-}" = true ] && exit 1
  exit 77
fi
full=""
thin=""
while [ $# -gt 0 ]; do
  if [ "$1" = -- ]; then
    shift
    thin="$*"
    break
  fi
  full="$full $1"
  shift
done
status=0
# Control-flow protection is not part of the hardening asked of these files.
hardening-check --nocfprotection $full || status=1
[ -z "$thin" ] || hardening-check --nocfprotection --nostackprotector --nofortify $thin || status=1
exit $status
