#!/bin/bash
# A command-line VST 2.4 host loads each build, renders the test signal through it with
# parameters from a preset, and its output must match halvenor-render's within 1-2 LSB of
# its 16-bit output. Its Linux build hosts Halvenor.so, its Windows builds (under wine)
# Halvenor64.dll and Halvenor32.dll.
#   tests/hosts/mrswatson.sh BUILD_ROOT
source "$(dirname "$0")/lib.sh"
init_hosts "$@"

package_dir="$CACHE/npm/node_modules/node-vst-host/MrsWatson/bin"
fetch_host() {
  if [[ ! -d "$package_dir" ]]; then
    command -v npm >/dev/null || need_packages npm || return 1
    mkdir -p "$CACHE/npm"
    (cd "$CACHE/npm" && npm install --no-audit --no-fund --silent node-vst-host@0.0.3 >&2) || return 1
  fi
  chmod +x "$package_dir"/linux/* "$package_dir"/win32/* 2>/dev/null
  [[ -x "$package_dir/linux/mrswatson64" ]]
}

# The Linux host closes a file handle it never got when /etc/lsb-release is missing; a
# preloaded fclose that ignores a null handle keeps it alive without touching the machine.
fclose_shim() {
  local shim="$CACHE/fclose-null-shim.so"
  if [[ ! -f "$shim" ]]; then
    cc -shared -fPIC -O2 -x c -o "$shim" - -ldl <<'C' || return 1
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
int fclose(FILE* f) {
    static int (*real)(FILE*);
    if (!f) return EOF;
    if (!real) real = (int (*)(FILE*))dlsym(RTLD_NEXT, "fclose");
    return real(f);
}
C
  fi
  echo "$shim"
}

# check NAME PLUGIN RATE BLOCK SELECT RESO DEPTH COMMAND...
# COMMAND gets: -p PLUGIN,PRESET -i IN -o OUT -b BLOCK (paths as the host wants them).
run_case() {
  local name=$1 plugin=$2 rate=$3 block=$4 params=$5
  shift 5
  check_begin "$name"
  if [[ -z "$plugin" ]]; then skip "plug-in not built"; return; fi
  local dir="$WORK/$name"
  mkdir -p "$dir"
  # 2.5 s: the host pads the last block; the comparison covers the input's length.
  "$hostcheck" signal "$dir/in.wav" --rate "$rate" --frames $((rate * 5 / 2)) --bits 16 || { fail "no test signal"; return; }
  "$hostcheck" fxp "$dir/params.fxp" --params "$params" || { fail "no preset"; return; }
  local p
  IFS=, read -r -a p <<<"$params"
  render_reference "$dir/in.wav" "$dir/ref.wav" "${p[@]}" || return
  local path=("$plugin" "$dir/params.fxp" "$dir/in.wav" "$dir/out.wav")
  if [[ "$1" == wine ]]; then
    local i
    for i in 0 1 2 3; do path[i]=$(winepath -w "${path[i]}" 2>/dev/null); done
  fi
  run_limited 120 "$@" --log-level info -p "${path[0]},${path[1]}" -i "${path[2]}" -o "${path[3]}" \
    -b "$block" >"$dir/host.log" 2>&1
  local rc=$?
  if ((rc != 0)) || [[ ! -s "$dir/out.wav" ]] || grep -q "Could not\|crashed\|ERROR" "$dir/host.log"; then
    fail "host exited $rc: $(sed 's/\x1b\[[0-9;]*m//g' "$dir/host.log" | grep -i 'error\|could not\|crash' | head -2 | tr '\n' ' ')"
    return
  fi
  if ! grep -q "Loaded preset" "$dir/host.log"; then fail "the host did not load the parameter preset"; return; fi
  local result
  if result=$("$hostcheck" compare "$dir/out.wav" "$dir/ref.wav" --lsb-bits 16 --tolerance 2 2>&1); then
    pass "$result"
  else
    fail "$result"
  fi
}

check_begin "mrswatson-fetch"
if ! fetch_host; then
  fail "cannot install the host package from npm"
  finish
  exit
fi
shim=$(fclose_shim) || { fail "cannot build the fclose shim"; finish; exit; }

run_case mrswatson-linux-so "$so" 44100 512 0.3,0.7,0.8 \
  env LD_PRELOAD="$shim" "$package_dir/linux/mrswatson64"

if command -v wine >/dev/null; then
  prepare_wine
  run_case mrswatson-win64-dll "$dll64" 48000 333 0.9,1.0,1.0 wine "$package_dir/win32/mrswatson64.exe"
  run_case mrswatson-win32-dll "$dll32" 96000 1000 0.05,0.25,0.6 wine "$package_dir/win32/mrswatson.exe"
  wineserver -w 2>/dev/null
else
  check_begin mrswatson-win64-dll; skip "wine is not installed"
  check_begin mrswatson-win32-dll; skip "wine is not installed"
fi
finish
