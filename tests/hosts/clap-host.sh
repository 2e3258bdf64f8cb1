#!/bin/bash
# Our own CLAP host (halvenor-clap-host render) renders the test signal through Halvenor.clap of
# each build (the Windows ones under wine), at a rate, block size and settings of its own per
# build, in the float and double paths; each output must equal halvenor-render's for the same
# input and settings bit for bit (the default seeds are the Windows builds' seeds, which the
# Linux host gives its module with --msvcrt-rand).
#   tests/hosts/clap-host.sh BUILD_ROOT
source "$(dirname "$0")/lib.sh"
init_hosts "$@"

# The float samples of two float WAV files must be the same values, bit for bit.
same_samples() { python3 "$hosts_dir/same_samples.py" "$1" "$2"; }

declare -A clap_file host_file runner rand
for build in native win64 win32; do
  clap_file[$build]=$(find_built $build Halvenor.clap)
  host_file[$build]=$(find_built $build "halvenor-clap-host*")
done
runner=([native]="" [win64]=wine [win32]=wine)
rand=([native]=--msvcrt-rand [win64]="" [win32]="")
# rate, block size, Select, Reso, Depth per build
declare -A settings=([native]="44100 512 0.3 0.7 0.8" [win64]="48000 333 0.9 1.0 1.0" [win32]="96000 1000 0.05 0.25 0.6")

for build in native win64 win32; do
  for path in float double; do
    check_begin clap-host-$build-$path
    if [[ -z "${clap_file[$build]}" || -z "${host_file[$build]}" ]]; then skip "the $build build is missing"; continue; fi
    if [[ $build != native ]] && ! command -v wine >/dev/null; then skip "wine is not installed"; continue; fi
    read -r rate block select reso depth <<<"${settings[$build]}"
    double=()
    [[ $path == double ]] && double=(--double)
    dir="$WORK/$build-$path"
    mkdir -p "$dir"
    "$hostcheck" signal "$dir/in.wav" --rate "$rate" --frames $((rate * 2)) --bits float >/dev/null ||
      { fail "no test signal"; continue; }
    render_reference "$dir/in.wav" "$dir/ref.wav" "$select" "$reso" "$depth" "${double[@]}" || continue
    run_limited 120 ${runner[$build]} "${host_file[$build]}" ${rand[$build]} render "${clap_file[$build]}" \
      "$dir/in.wav" "$dir/out.wav" "${double[@]}" --select "$select" --reso "$reso" --depth "$depth" \
      --block "$block" >"$dir/host.log" 2>&1 || { fail "the host failed: $(tail -1 "$dir/host.log")"; continue; }
    if why=$(same_samples "$dir/out.wav" "$dir/ref.wav" 2>&1); then
      pass "$rate Hz, blocks of $block, $select / $reso / $depth: bit-identical to halvenor-render"
    else
      fail "$why"
    fi
  done
done
finish
