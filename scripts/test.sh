#!/usr/bin/env bash
# Builds all three targets and runs every test: natively, and the Windows builds under wine;
# then the native sanitizer builds and a bounded fuzzing pass.
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
source scripts/common.sh

scripts/install-deps.sh || exit 1
prepare_wine
build_all "$root" || exit 1

status=0
for preset in win64 win32 native; do
  echo "== tests: $preset"
  ctest --preset "$preset" || status=1
done

# Native sanitizer builds: the test suite under AddressSanitizer + UndefinedBehaviorSanitizer,
# the threaded tests under ThreadSanitizer, and a bounded libFuzzer pass over the host
# interface (clang). Each builds only what its tests need.
for preset in asan tsan fuzz; do
  echo "== build and tests: $preset"
  { cmake --preset "$preset" >/dev/null &&
    cmake --build --preset "$preset" -j "$jobs" &&
    ctest --preset "$preset"; } || status=1
done
exit $status
