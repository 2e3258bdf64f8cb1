#!/usr/bin/env bash
# The build and test scripts fail the run when any step fails, and install-deps.sh tells a
# user without root what to do. The scripts run in place, against commands on PATH that only
# log their arguments and fail where a case says: nothing is built, installed or tested.
#   tests/scripts/scripts_test.sh SOURCE_DIR
set -uo pipefail
src=$(cd "${1:?usage: $0 SOURCE_DIR}" && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/halvenor-scripts-test.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
failures=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# A command that appends "NAME ARGS" to $LOG and fails (status 7) when that line matches the
# regular expression $FAIL_PATTERN.
fake() {
  cat >"$1/$2" <<'SH'
#!/bin/bash
line="${0##*/} $*"
echo "$line" >>"$LOG"
[[ -n "${FAIL_PATTERN:-}" && "$line" =~ $FAIL_PATTERN ]] && exit 7
exit 0
SH
  chmod +x "$1/$2"
}

# ---- scripts/test.sh and scripts/demo.sh: every failing step fails the run ------------------
bin="$scratch/bin"
mkdir -p "$bin"
for tool in cmake ctest wineboot wineserver; do fake "$bin" "$tool"; done
cat >"$bin/dpkg-query" <<'SH'
#!/bin/bash
printf 'install ok installed'
SH
chmod +x "$bin/dpkg-query"

# case: script, pattern of the failing call ("" for none), expected outcome, and an extended
# regular expression that no logged call may match (calls that must not happen after it).
cases=(
  "test.sh||pass|^$"
  "test.sh|^cmake --preset win64|fail|^(ctest|cmake --build)"
  "test.sh|^cmake --build --preset win64|fail|^ctest|preset win32|preset native"
  "test.sh|^cmake --preset win32|fail|^ctest|--build --preset win32"
  "test.sh|^cmake --build --preset win32|fail|^ctest|preset native"
  "test.sh|^cmake --build --preset armhf|fail|^ctest|preset native"
  "test.sh|^cmake --preset native|fail|^ctest|--build --preset native"
  "test.sh|^cmake --build --preset native|fail|^ctest"
  "test.sh|^ctest --preset win32|fail|^$"
  "test.sh|^ctest --preset native|fail|^$"
  "test.sh|^cmake --build --preset asan|fail|^ctest --preset asan"
  "test.sh|^ctest --preset fuzz|fail|^$"
  "demo.sh|^cmake --build --preset win32|fail|preset native"
)
for c in "${cases[@]}"; do
  IFS='|' read -r script pattern expected forbidden <<<"$c"
  log="$scratch/log"
  : >"$log"
  LOG="$log" FAIL_PATTERN="$pattern" PATH="$bin:$PATH" bash "$src/scripts/$script" >"$scratch/out" 2>&1
  status=$?
  name="$script, failing '${pattern:-nothing}'"
  if [[ $expected == pass ]]; then
    ((status == 0)) || fail "$name: exit status $status; $(tail -3 "$scratch/out")"
    # Every build and every test preset ran.
    for call in "cmake --build --preset win64" "cmake --build --preset win32" \
      "cmake --build --preset aarch64" "cmake --build --preset armhf" \
      "ctest --preset aarch64" "ctest --preset armhf" \
      "cmake --build --preset native" "ctest --preset win64" "ctest --preset win32" \
      "ctest --preset native" "ctest --preset asan" "ctest --preset tsan" "ctest --preset fuzz"; do
      grep -q "^$call" "$log" || fail "$name: '$call' did not run"
    done
  else
    ((status != 0)) || fail "$name: exit status 0"
    grep -qE "$pattern" "$log" || fail "$name: the failing call never ran"
    if grep -vE "$pattern" "$log" | grep -qE "$forbidden"; then
      fail "$name: ran on after the failure: $(grep -vE "$pattern" "$log" | grep -E "$forbidden" | head -1)"
    fi
  fi
done
# A failed test preset does not stop the others.
: >"$log"
LOG="$log" FAIL_PATTERN="^ctest --preset win64" PATH="$bin:$PATH" bash "$src/scripts/test.sh" >/dev/null 2>&1
grep -q "^ctest --preset tsan" "$log" || fail "test.sh stopped testing after the first failed preset"
# HALVENOR_JOBS limits ctest's jobs as well as the build's: each preset runs its own number
# of jobs (native 8, the others 4 or fewer), at most HALVENOR_JOBS; without it, the preset's.
: >"$log"
HALVENOR_JOBS=6 LOG="$log" PATH="$bin:$PATH" bash "$src/scripts/test.sh" >/dev/null 2>&1
grep -q "^ctest --preset native .*--parallel 6" "$log" || fail "HALVENOR_JOBS=6: native: $(grep '^ctest --preset native' "$log")"
grep -q "^ctest --preset win64 .*--parallel 4" "$log" || fail "HALVENOR_JOBS=6: win64: $(grep '^ctest --preset win64' "$log")"
while read -r line; do
  [[ $line =~ --parallel\ ([0-9]+) ]] && ((BASH_REMATCH[1] <= 6)) || fail "HALVENOR_JOBS=6: $line"
done < <(grep "^ctest" "$log")
: >"$log"
LOG="$log" PATH="$bin:$PATH" HALVENOR_JOBS= bash "$src/scripts/test.sh" >/dev/null 2>&1
grep "^ctest" "$log" | grep -q -- "--parallel" && fail "no HALVENOR_JOBS: $(grep -- '--parallel' "$log" | head -1)"

# ---- scripts/install-deps.sh: root, sudo, no sudo ------------------------------------------
# A PATH holding only these commands, so that the machine's own sudo (if any) is not found.
deps="$scratch/deps"
mkdir -p "$deps"
for tool in grep env cat; do ln -s "$(command -v $tool)" "$deps/$tool"; done
fake "$deps" dpkg-query   # prints nothing: no package is installed
cat >"$deps/id" <<'SH'
#!/bin/bash
case "$1" in -u) echo "$FAKE_UID" ;; -un) echo tester ;; esac
SH
cat >"$deps/dpkg" <<'SH'
#!/bin/bash
echo "dpkg $*" >>"$LOG"
[[ "$1" == --print-foreign-architectures ]] && echo i386
exit 0
SH
cat >"$deps/apt-get" <<'SH'
#!/bin/bash
echo "apt-get DEBIAN_FRONTEND=${DEBIAN_FRONTEND:-} $*" >>"$LOG"
[[ -n "${FAIL_PATTERN:-}" && "apt-get $*" =~ $FAIL_PATTERN ]] && exit 100
exit 0
SH
chmod +x "$deps/id" "$deps/dpkg" "$deps/apt-get"
sudo_bin="$scratch/sudo"
mkdir -p "$sudo_bin"
# Like sudo's env_reset: the command gets a fresh environment.
cat >"$sudo_bin/sudo" <<SH
#!/bin/bash
echo "sudo \$*" >>"\$LOG"
exec "$deps/env" -i PATH="\$PATH" LOG="\$LOG" "\$@"
SH
chmod +x "$sudo_bin/sudo"

run_deps() {  # uid, extra PATH entry, failing pattern, option of install-deps.sh
  : >"$log"
  LOG="$log" FAKE_UID=$1 FAIL_PATTERN=$3 PATH="$2$deps" "$BASH" "$src/scripts/install-deps.sh" ${4:-} \
    >"$scratch/out" 2>&1
}

run_deps 1000 "" ""
status=$?
((status != 0)) || fail "install-deps without sudo: exit status 0"
grep -q "no sudo" "$scratch/out" && grep -q "as root" "$scratch/out" ||
  fail "install-deps without sudo does not say what to do: $(cat "$scratch/out")"
grep -q "apt-get" "$log" && fail "install-deps without sudo ran apt-get"
grep -q "^Installing:" "$scratch/out" && fail "install-deps without sudo says it is installing: $(cat "$scratch/out")"

run_deps 1000 "$sudo_bin:" ""
(($? == 0)) || fail "install-deps with sudo failed: $(cat "$scratch/out")"
grep -q "^sudo env DEBIAN_FRONTEND=noninteractive apt-get install" "$log" ||
  fail "install-deps did not install through sudo env DEBIAN_FRONTEND=...: $(cat "$log")"
grep -q "^apt-get DEBIAN_FRONTEND=noninteractive install" "$log" ||
  fail "apt-get did not see DEBIAN_FRONTEND through sudo: $(cat "$log")"

run_deps 0 "" ""
(($? == 0)) || fail "install-deps as root failed: $(cat "$scratch/out")"
grep -q "^apt-get DEBIAN_FRONTEND=noninteractive install" "$log" || fail "as root: $(cat "$log")"
grep -q "^sudo" "$log" && fail "install-deps as root used sudo"

run_deps 0 "" "^apt-get install"
(($? != 0)) || fail "install-deps: a failed apt-get install gave exit status 0"
# What a fresh system lacks for each use: git for the release bundle, npm for a host check's
# package, valgrind for the instruction counts of the benchmarks.
for c in "|git" "--hosts|npm" "--bench|valgrind"; do
  IFS='|' read -r option package <<<"$c"
  run_deps 0 "" "" "$option"
  grep -qE "^apt-get .*install .* $package( |$)" "$log" || fail "install-deps $option does not install $package: $(grep " install " "$log")"
done

# ---- tests/hosts/run-all.sh: any failed check fails the run --------------------------------
hosts="$scratch/hosts"
mkdir -p "$hosts"
cp "$src/tests/hosts/run-all.sh" "$hosts/"
# The checks run-all.sh runs, from its own loop.
host_checks=$(sed -n 's/^for check in \(.*\); do$/\1/p' "$hosts/run-all.sh")
[[ -n "$host_checks" ]] || fail "run-all.sh: no list of checks found"
host_case() {  # expected status, then the bodies of the first check scripts (the rest pass)
  local expected=$1 check i=0
  shift
  for check in $host_checks; do
    printf '#!/bin/bash\n%s\n' "${1:-$ok}" >"$hosts/$check.sh"
    chmod +x "$hosts/$check.sh"
    (($# > 0)) && shift
  done
  bash "$hosts/run-all.sh" "$scratch" >"$scratch/out" 2>&1
  local status=$?
  if [[ $expected == 0 ]]; then
    ((status == 0)) || fail "run-all.sh: exit status $status for passing checks: $(cat "$scratch/out")"
  else
    ((status != 0)) || fail "run-all.sh: exit status 0 although: $(cat "$scratch/out")"
    grep -q '^FAIL ' "$scratch/out" || fail "run-all.sh: no FAIL line: $(cat "$scratch/out")"
  fi
}
ok='echo "PASS a (0 s)"; echo "SKIP b: absent"'
host_case 0 "$ok" "$ok" "$ok"
host_case 1 "$ok" 'echo "FAIL a (0 s): wrong"; exit 0' "$ok"   # FAIL printed, exit 0
host_case 1 "$ok" "$ok" 'echo "crashed" >&2; exit 139'          # no result at all
host_case 1 'echo "PASS a (0 s)"; exit 3' "$ok" "$ok"          # passes, then fails
# A check's note (what is missing and how to install it) is shown, whatever stream it is on.
host_case 1 'echo "NOTE missing packages: npm"; echo "FAIL a (0 s): not installed"' "$ok" "$ok"
grep -q "^NOTE missing packages: npm" "$scratch/out" || fail "run-all.sh hides a check's note: $(cat "$scratch/out")"

if ((failures > 0)); then
  echo "$failures failure(s)"
  exit 1
fi
echo "all script checks passed"
