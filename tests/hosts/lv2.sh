#!/bin/bash
# The LV2 bundle Halvenor.lv2 in third-party LV2 hosts, each compared with halvenor-render:
#   lv2-lv2apply, lv2-lv2file, lv2-lv2proc  the command-line hosts (lilv-utils, lv2file,
#       lv2proc) render the test signal with the three controls set on their command lines;
#       bit for bit, since their one instance draws the C library's first two rand values
#       (they never seed or draw it themselves), which the reference is given as its seeds;
#       lv2file and lv2proc also with blocks of other sizes
#   lv2-ardour  the workstation's Lua session tool builds a session with one stereo track and
#       the plug-in, its export tool renders it (as tests/hosts/ardour.sh does for the VST 2.4
#       .so); its export process makes one instance and draws no rand before it, so this too
#       is bit for bit, against a reference with the host's silent pre-roll and the same seeds
#   tests/hosts/lv2.sh BUILD_ROOT            (ARDOUR_CHECK_RATE: sample rate, default 96000)
source "$(dirname "$0")/lib.sh"
init_hosts "$@"

bundle=${HALVENOR_LV2:-$(find "$BUILD_ROOT/native" -type d -name Halvenor.lv2 2>/dev/null | grep -v '/CMakeFiles/' | head -1)}
uri=urn:quillmere:halvenor
params=(0.62 0.9 0.75)
# glibc's rand() unseeded gives 1804289383, then 846930886; a draw r seeds 2^32 - r.
glibc_seeds=(--seed-left 2490677913 --seed-right 3448036410)

# The hosts find the bundle through LV2_PATH alone: a folder holding nothing but it.
mkdir -p "$WORK/lv2"
if [[ -n "$bundle" ]]; then cp -r "$bundle" "$WORK/lv2/"; fi
export LV2_PATH="$WORK/lv2"

# command_line_check NAME PACKAGE RATE TOOL ARGS...: runs the tool (IN and OUT in ARGS stand
# for the files) and compares its output with the reference bit for bit.
command_line_check() {
  local name=$1 package=$2 rate=$3
  shift 3
  check_begin "lv2-$name"
  if [[ -z "$bundle" ]]; then skip "Halvenor.lv2 not built"; return; fi
  if ! need_packages "$package"; then fail "the host is not installed"; return; fi
  local dir="$WORK/$name"
  mkdir -p "$dir"
  "$hostcheck" signal "$dir/in.wav" --rate "$rate" --frames $((rate * 2)) --bits float ||
    { fail "no test signal"; return; }
  local args=() a
  for a in "$@"; do
    a=${a//IN/$dir/in.wav}
    args+=("${a//OUT/$dir/out.wav}")
  done
  if ! run_limited 60 "${args[@]}" >"$dir/host.log" 2>&1 || [[ ! -s "$dir/out.wav" ]]; then
    fail "the host failed: $(tail -2 "$dir/host.log" | tr '\n' ' ')"
    return
  fi
  render_reference "$dir/in.wav" "$dir/ref.wav" "${params[@]}" "${glibc_seeds[@]}" || return
  local result
  if result=$("$hostcheck" compare "$dir/out.wav" "$dir/ref.wav" --lsb-bits 0 --tolerance 0 2>&1); then
    pass "$rate Hz, bit for bit: $result"
  else
    fail "$result"
  fi
}

command_line_check lv2apply lilv-utils 48000 \
  lv2apply -i IN -o OUT -c select "${params[0]}" -c reso "${params[1]}" -c depth "${params[2]}" $uri
command_line_check lv2file lv2file 44100 \
  lv2file -i IN -o OUT -p "select:${params[0]}" -p "reso:${params[1]}" -p "depth:${params[2]}" $uri
command_line_check lv2file-blocks lv2file 96000 \
  lv2file -b 333 -i IN -o OUT -p "select:${params[0]}" -p "reso:${params[1]}" -p "depth:${params[2]}" $uri
command_line_check lv2proc lv2proc 48000 \
  lv2proc -i IN -o OUT -c "select:${params[0]}" -c "reso:${params[1]}" -c "depth:${params[2]}" $uri
command_line_check lv2proc-blocks lv2proc 88200 \
  lv2proc -n 100 -i IN -o OUT -c "select:${params[0]}" -c "reso:${params[1]}" -c "depth:${params[2]}" $uri

ardour_check() {
  local rate=${ARDOUR_CHECK_RATE:-96000}
  local frames=$((rate * 2))
  check_begin lv2-ardour
  if [[ -z "$bundle" ]]; then skip "Halvenor.lv2 not built"; return; fi
  if ! need_packages ardour; then fail "the host is not installed"; return; fi
  ardour_tools || return
  local dir="$WORK/ardour"
  mkdir -p "$dir"
  own_home "$dir"
  "$hostcheck" signal "$dir/in.wav" --rate "$rate" --frames $frames --bits float --split ||
    { fail "no test signal"; return; }
  ardour_make_session "$dir" "$rate" "$uri" LV2 "${params[@]}" || return
  ardour_place_signal "$dir" $frames "$rate" || return
  ardour_export "$dir" || return

  # The export runs the plug-in on silence before the exported range, the same pre-roll for
  # every plug-in format (README.md lists it per rate): the reference is rendered after as
  # many silent frames, so that the network's step phase is the host's.
  local lead
  case $rate in
    44100) lead=94976 ;; 48000) lead=102144 ;; 88200) lead=188160 ;; 96000) lead=204544 ;;
    192000) lead=408320 ;;
    *) fail "no known pre-roll at $rate Hz"; return ;;
  esac
  ardour_reference "$dir" "$rate" $frames "$lead" "${params[@]}" "${glibc_seeds[@]}" || return
  if ardour_compare "$dir" "$lead" 0 0; then
    pass "$rate Hz, after $lead frames of silence, bit for bit: $result"
  else
    fail "$result"
  fi
}
ardour_check

finish
