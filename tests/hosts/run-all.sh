#!/bin/bash
# Runs every third-party host check against the built plug-in files and prints one
# PASS/FAIL/SKIP line per check and a closing count; exits non-zero when any check failed.
#   tests/hosts/run-all.sh [BUILD_ROOT]     (default: the repository's build/ folder)
# Needs the native build (halvenor-render, halvenor-hostcheck) and whichever of the three
# plug-in builds exist; missing builds are skipped. Installs missing host packages as root.
here=$(cd "$(dirname "$0")" && pwd)
root=${1:-$here/../../build}
status=0
total_pass=0 total_fail=0 total_skip=0
for check in mrswatson ardour lmms qtractor clap-host; do
  start=$(date +%s)
  out=$("$here/$check.sh" "$root" 2>&1)
  rc=$?
  echo "$out" | grep -E '^(PASS|FAIL|SKIP) '
  ((rc != 0)) && status=1
  if ! echo "$out" | grep -qE '^(PASS|FAIL|SKIP) '; then
    echo "FAIL $check: $(echo "$out" | tail -2 | tr '\n' ' ')"
    total_fail=$((total_fail + 1))
    status=1
  fi
  total_pass=$((total_pass + $(echo "$out" | grep -c '^PASS ')))
  total_fail=$((total_fail + $(echo "$out" | grep -c '^FAIL ')))
  total_skip=$((total_skip + $(echo "$out" | grep -c '^SKIP ')))
  echo "  ($check: $(($(date +%s) - start)) s)"
done
echo "hosts: $total_pass passed, $total_fail failed, $total_skip skipped"
exit $status
