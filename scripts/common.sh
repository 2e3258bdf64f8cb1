# Shared by the build and test scripts: wine settings, the three builds, and running a step so
# that its failure ends the script. Source it from a script that runs under `set -euo pipefail`.
#
# Why `must` rather than relying on `set -e` alone: bash ignores `set -e` inside a function
# that is called from a condition or from either side of `&&`/`||` (`build_all || exit 1`
# runs every command of build_all and only the last one decides). `must` checks each command
# itself and exits the whole script, wherever the function that uses it is called from.

source "$(dirname "${BASH_SOURCE[0]}")/wine-env.sh"

# Parallel build jobs: HALVENOR_JOBS, else one per processor.
build_jobs=${HALVENOR_JOBS:-$(nproc 2>/dev/null || echo 2)}

# must COMMAND...: runs the command; if it fails, says which one and ends the script with its
# exit status.
must() {
  local status=0
  "$@" || status=$?
  if ((status != 0)); then
    echo "FAILED (exit status $status): $*" >&2
    exit "$status"
  fi
}

# die MESSAGE...: ends the script with a failure.
die() {
  echo "FAILED: $*" >&2
  exit 1
}

# Creates the wine prefix once, before anything runs programs in it in parallel.
prepare_wine() {
  wineboot -i >/dev/null 2>&1 || true
  wineserver -w 2>/dev/null || true
}

# Builds the two Windows targets and the two ARM Linux ones, then the native one, configured
# with their build folders so that its tests also compare the five builds. Any failed step ends
# the script.
build_all() {
  local root="$1" preset
  for preset in win64 win32 aarch64 armhf; do
    echo "== build: $preset"
    must cmake --preset "$preset" >/dev/null
    must cmake --build --preset "$preset" -j "$build_jobs"
  done
  echo "== build: native"
  must cmake --preset native \
    -DHALVENOR_WIN64_BUILD_DIR="$root/build/win64" \
    -DHALVENOR_WIN32_BUILD_DIR="$root/build/win32" \
    -DHALVENOR_AARCH64_BUILD_DIR="$root/build/aarch64" \
    -DHALVENOR_ARMHF_BUILD_DIR="$root/build/armhf" >/dev/null
  must cmake --build --preset native -j "$build_jobs"
}
