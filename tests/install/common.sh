# Shared by the install and package checks (sourced): failing with the reason, what a test
# needs from the machine, and running the installed tool.

fail() {
  echo "FAILED: $*"
  exit 1
}

# needs COMMAND REASON: a test that cannot run here fails with the reason under CI=true and
# is skipped with it elsewhere.
needs() {
  command -v "$1" >/dev/null 2>&1 && return
  echo "$1 is missing ($2): run scripts/setup.sh"
  [ "${CI:-}" = true ] && exit 1
  exit 77
}

# The installed files as "mode path" lines, sorted by path, under ROOT.
listing() {
  (cd "$1" && find . -type f -printf '%m %P\n' | LC_ALL=C sort -k2)
}

# expected_layout BUILD_DIR: layout.txt, and a manual page for each page the build wrote (one
# per command, so a new command needs no new line here).
expected_layout() {
  local page
  {
    grep -v '^#' "$(dirname "${BASH_SOURCE[0]}")/layout.txt"
    for page in "$1"/man/man1/*.1.gz; do echo "644 share/man/man1/${page##*/}"; done
  } | LC_ALL=C sort -k2
}

# check_runpaths ROOT: every program and library finds its neighbours relative to itself.
check_runpaths() {
  local file path
  while IFS= read -r file; do
    readelf -h "$file" >/dev/null 2>&1 || continue
    path=$(readelf -dW "$file" | sed -n 's/.*(\(RUNPATH\|RPATH\)).*\[\(.*\)\]/\2/p')
    case ":$path:" in
      *:/*) fail "$file looks for libraries at an absolute path: $path" ;;
    esac
  done < <(find "$1" -type f)
}

# run_installed PREFIX HIDDEN...: the installed bsp, run from an unrelated directory with the
# HIDDEN folders (the source and build trees) covered (a private mount namespace with an
# empty tmpfs over each), on a fresh board state directory.
run_installed() {
  local prefix=$1
  shift
  if ! unshare -m true 2>/dev/null; then
    echo "unshare -m is not allowed here (needs root): the build tree cannot be hidden"
    [ "${CI:-}" = true ] && exit 1
    exit 77
  fi
  local work
  work=$(mktemp -d)
  # shellcheck disable=SC2016
  unshare -m bash -euc '
    work=$1 prefix=$2
    shift 2
    # A folder inside one already covered is gone with it.
    for dir in "$@"; do [ ! -d "$dir" ] || mount -t tmpfs none "$dir"; done
    cd "$work"
    export PATH="$prefix/bin:$PATH" BSP_BOARD="$work/board"
    out=$(bsp var list)
    grep -q StdDefaults <<<"$out" || { echo "bsp var list: $out"; exit 1; }
    out=$(bsp nvram list "$BSP_BOARD/flash.bin")
    grep -q "^StdDefaults " <<<"$out" || { echo "bsp nvram list: $out"; exit 1; }
    out=$(bsp flash info)
    grep -q "^plug-in interface version: " <<<"$out" || { echo "bsp flash info: $out"; exit 1; }
    # The items through the companion bsp finds in its private library folder, on the 32-bit
    # board libraries beside it.
    out=$(bsp items list)
    grep -q "CPU Cache Ratio" <<<"$out" || { echo "bsp items list: $out"; exit 1; }
    # The manual pages where man looks beside bin/, and the completion script with them.
    man -w bsp-items >/dev/null || { echo "man finds no bsp-items page under $prefix"; exit 1; }
    . "$prefix/share/bash-completion/completions/bsp"
    COMP_LINE="bsp items get CPU\\ Cache" COMP_POINT=24
    _bsp bsp Cache ""
    [ "${COMPREPLY[*]}" = "CPU\\ Cache\\ Ratio" ] || { echo "completion of an item name: ${COMPREPLY[*]}"; exit 1; }
  ' sh "$work" "$prefix" "$@" || { rm -rf "$work"; fail "the installed tool under $prefix"; }
  rm -rf "$work"
}
