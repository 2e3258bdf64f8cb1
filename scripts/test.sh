#!/usr/bin/env bash
# Builds all three targets and runs every test: natively, and the Windows builds under wine;
# then the native sanitizer builds and a bounded fuzzing pass. Exits non-zero if any build or
# any test failed: a failed build of the three targets ends the run at once (their tests
# would run old binaries); failed tests, and failed sanitizer builds, are collected and
# listed at the end. HALVENOR_JOBS limits the parallel jobs of the builds and of the tests.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
source scripts/common.sh

must scripts/install-deps.sh
prepare_wine
build_all "$root"

# test_jobs PRESET: sets test_jobs to ctest's option for the preset's parallel jobs: its own
# number (CMakePresets.json), at most HALVENOR_JOBS when that is set; nothing otherwise.
test_jobs() {
  test_jobs=()
  [ -n "${HALVENOR_JOBS:-}" ] || return 0
  local own
  own=$(python3 - "$1" <<'PY'
import json, sys
presets = json.load(open("CMakePresets.json"))["testPresets"]
print(next((p.get("execution", {}).get("jobs", 1) for p in presets if p["name"] == sys.argv[1]), 1))
PY
) || die "cannot read the test preset $1 from CMakePresets.json"
  test_jobs=(--parallel $((own < HALVENOR_JOBS ? own : HALVENOR_JOBS)))
}

failed=()
for preset in win64 win32 aarch64 armhf native; do
  echo "== tests: $preset"
  # The Windows programs run under wine, which on a loaded machine has once been seen to crash
  # a test of plain arithmetic that passed on every other run. Those presets give a failed test
  # one more run; a test that fails twice fails the run.
  retry=()
  case $preset in win64 | win32) retry=(--repeat until-pass:2) ;; esac
  test_jobs "$preset"
  ctest --preset "$preset" --no-tests=error "${retry[@]}" "${test_jobs[@]}" || failed+=("tests: $preset")
done

# Native sanitizer builds: the test suite under AddressSanitizer + UndefinedBehaviorSanitizer,
# the threaded tests under ThreadSanitizer, and bounded libFuzzer passes over the VST 2.4, CLAP
# and VST 3 host interfaces (clang). Each builds only what its tests need.
for preset in asan tsan fuzz; do
  echo "== build and tests: $preset"
  test_jobs "$preset"
  if ! cmake --preset "$preset" >/dev/null; then
    failed+=("configure: $preset")
  elif ! cmake --build --preset "$preset" -j "$build_jobs"; then
    failed+=("build: $preset")
  elif ! ctest --preset "$preset" --no-tests=error "${test_jobs[@]}"; then
    failed+=("tests: $preset")
  fi
done

if ((${#failed[@]} > 0)); then
  echo "== FAILED:" >&2
  printf '   %s\n' "${failed[@]}" >&2
  exit 1
fi
echo "== all builds and tests passed"
