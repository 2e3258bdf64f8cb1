#!/bin/bash
# Runs every third-party host check against the built plug-in files and prints one
# PASS/FAIL/SKIP line per check, the checks' NOTE lines (such as the packages that are missing)
# and a closing count; exits non-zero when any check failed,
# printed a FAIL line, or ended without printing any result.
#   tests/hosts/run-all.sh [BUILD_ROOT]     (default: the repository's build/ folder)
# Needs the native build (halvenor-render, halvenor-hostcheck) and whichever of the three
# plug-in builds exist; missing builds are skipped. Installs missing host packages as root.
set -uo pipefail   # no -e: every check runs, and each one's outcome is collected below
here=$(cd "$(dirname "$0")" && pwd) || exit 2
root=${1:-$here/../../build}
status=0
total_pass=0 total_fail=0 total_skip=0
for check in mrswatson ardour lmms ardour-vst3 lv2 lv2-arm64 qtractor clap-host parallel; do
  start=$(date +%s)
  rc=0
  out=$("$here/$check.sh" "$root" 2>&1) || rc=$?
  results=$(printf '%s\n' "$out" | grep -E '^(PASS|FAIL|SKIP) ') || true
  printf '%s\n' "$out" | grep -E '^(PASS|FAIL|SKIP|NOTE) '
  pass=$(printf '%s\n' "$out" | grep -c '^PASS ') || true
  fail=$(printf '%s\n' "$out" | grep -c '^FAIL ') || true
  skip=$(printf '%s\n' "$out" | grep -c '^SKIP ') || true
  if [[ -z "$results" ]]; then
    echo "FAIL $check: no result (exit status $rc): $(printf '%s\n' "$out" | tail -2 | tr '\n' ' ')"
    fail=$((fail + 1))
  elif ((rc != 0 && fail == 0)); then
    echo "FAIL $check: exit status $rc after its checks: $(printf '%s\n' "$out" | tail -2 | tr '\n' ' ')"
    fail=$((fail + 1))
  fi
  ((rc != 0 || fail > 0)) && status=1
  total_pass=$((total_pass + pass))
  total_fail=$((total_fail + fail))
  total_skip=$((total_skip + skip))
  echo "  ($check: $(($(date +%s) - start)) s)"
done
echo "hosts: $total_pass passed, $total_fail failed, $total_skip skipped"
exit $status
