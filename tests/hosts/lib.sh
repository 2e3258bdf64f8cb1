# Shared by the host checks: finding the builds and tools, installing what a host needs,
# reporting. Source it; each check script then calls check_begin/pass/fail/skip.
#
# BUILD_ROOT is the folder holding the preset build folders (native, win64, win32); the
# plug-in files and tools are looked up in them. HALVENOR_SO, HALVENOR_DLL64, HALVENOR_DLL32,
# HALVENOR_RENDER and HALVENOR_HOSTCHECK override single files.

set -uo pipefail
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="

hosts_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

init_hosts() {
  BUILD_ROOT=$(cd "${1:?usage: $0 BUILD_ROOT}" && pwd) || exit 2
  CACHE="$BUILD_ROOT/hosts-cache"     # npm packages, wine prefix, scanner caches
  mkdir -p "$CACHE"
  WORK=$(mktemp -d "$CACHE/run.XXXXXX")
  [[ -n "${HOSTS_KEEP:-}" ]] || trap 'rm -rf "$WORK"' EXIT   # HOSTS_KEEP=1 keeps the files
  so=${HALVENOR_SO:-$(find_built native Halvenor.so)}
  dll64=${HALVENOR_DLL64:-$(find_built win64 Halvenor64.dll)}
  dll32=${HALVENOR_DLL32:-$(find_built win32 Halvenor32.dll)}
  render=${HALVENOR_RENDER:-$(find_built native halvenor-render)}
  hostcheck=${HALVENOR_HOSTCHECK:-$(find_built native halvenor-hostcheck)}
  [[ -x "$render" && -x "$hostcheck" ]] || {
    echo "halvenor-render and halvenor-hostcheck must be built (cmake --build --preset native)" >&2
    exit 2
  }
  passed=0 failed=0 skipped=0
}

find_built() {
  find "$BUILD_ROOT/$1" -name "$2" -type f 2>/dev/null | grep -v '/CMakeFiles/' | head -1
}

check_begin() {
  check_name=$1
  check_start=$(date +%s)
}
check_seconds() { echo $(($(date +%s) - check_start)); }
pass() { echo "PASS $check_name ($(check_seconds) s)${1:+: $1}"; passed=$((passed + 1)); }
fail() { echo "FAIL $check_name ($(check_seconds) s): $1"; failed=$((failed + 1)); }
skip() { echo "SKIP $check_name: $1"; skipped=$((skipped + 1)); }

# Ends a check script: exit status 1 when any check failed.
finish() {
  echo "$(basename "$0" .sh): $passed passed, $failed failed, $skipped skipped"
  ((failed == 0))
}

# Installs Debian packages that are missing (as root; otherwise reports what is missing).
need_packages() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  ((${#missing[@]} == 0)) && return 0
  if (($(id -u) != 0)); then
    echo "missing packages: ${missing[*]} (run scripts/install-deps.sh --hosts as root)" >&2
    return 1
  fi
  if [[ " ${missing[*]}" == *":i386"* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386 || return 1
  fi
  echo "installing ${missing[*]}" >&2
  apt-get update -q >/dev/null && DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}" >&2
}

# A wine prefix of the host checks' own, so that no other wine program's server is shared.
prepare_wine() {
  export WINEPREFIX="$CACHE/wineprefix"
  if [[ ! -f "$WINEPREFIX/system.reg" ]]; then
    wineboot -i >/dev/null 2>&1
  fi
  wineserver -w 2>/dev/null || true
}

# Runs a command with a time limit; the whole process group is ended when it runs out.
run_limited() {
  local seconds=$1
  shift
  timeout --kill-after=10 "$seconds" "$@"
}
