#!/usr/bin/env bash
# Builds all three targets and runs every test: natively, and the Windows builds under wine;
# then the native sanitizer builds and a bounded fuzzing pass. Exits non-zero if any build or
# any test failed: a failed build of the three targets ends the run at once (their tests
# would run old binaries); failed tests, and failed sanitizer builds, are collected and
# listed at the end.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
source scripts/common.sh

must scripts/install-deps.sh
prepare_wine
build_all "$root"

failed=()
for preset in win64 win32 aarch64 armhf native; do
  echo "== tests: $preset"
  # The Windows programs run under wine, which on a loaded machine has once been seen to crash
  # a test of plain arithmetic that passed on every other run. Those presets give a failed test
  # one more run; a test that fails twice fails the run.
  retry=()
  case $preset in win64 | win32) retry=(--repeat until-pass:2) ;; esac
  ctest --preset "$preset" --no-tests=error "${retry[@]}" || failed+=("tests: $preset")
done

# Native sanitizer builds: the test suite under AddressSanitizer + UndefinedBehaviorSanitizer,
# the threaded tests under ThreadSanitizer, and a bounded libFuzzer pass over the host
# interface (clang). Each builds only what its tests need.
for preset in asan tsan fuzz; do
  echo "== build and tests: $preset"
  if ! cmake --preset "$preset" >/dev/null; then
    failed+=("configure: $preset")
  elif ! cmake --build --preset "$preset" -j "$build_jobs"; then
    failed+=("build: $preset")
  elif ! ctest --preset "$preset" --no-tests=error; then
    failed+=("tests: $preset")
  fi
done

if ((${#failed[@]} > 0)); then
  echo "== FAILED:" >&2
  printf '   %s\n' "${failed[@]}" >&2
  exit 1
fi
echo "== all builds and tests passed"
