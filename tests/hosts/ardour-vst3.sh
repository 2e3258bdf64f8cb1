#!/bin/bash
# A digital audio workstation hosts the VST 3 bundle headless: its scanner indexes
# Halvenor.vst3, its Lua session tool builds a session on the dummy audio backend with one
# stereo track and the plug-in (parameters set through the host) and saves it; a second Lua
# run loads the session again and must find the same parameter values; the host's export
# tool then renders the session to a float WAV file, which must equal halvenor-render's float
# output bit for bit when the noise seeds are matched (see below), else within 2e-7.
#
# The export tool runs the plug-in on silence before the exported range (see ardour.sh). That
# lead is found by trying the candidates below against references rendered with the same
# silence ahead of the signal: the network steps on every (rateMultiple + 1)-th sample, so only
# the right lead lines the output up.
#   tests/hosts/ardour-vst3.sh BUILD_ROOT       (ARDOUR_CHECK_RATE: sample rate, default 96000)
source "$(dirname "$0")/lib.sh"
init_hosts "$@"

rate=${ARDOUR_CHECK_RATE:-96000}
frames=$((rate * 2))
params=(0.62 0.9 0.75)
bundle=${HALVENOR_VST3:-$(find "$BUILD_ROOT/native/vst3" -maxdepth 1 -name Halvenor.vst3 -type d 2>/dev/null | head -1)}

check_begin ardour-linux-vst3
if [[ -z "$bundle" || ! -f "$bundle/Contents/x86_64-linux/Halvenor.so" ]]; then skip "Halvenor.vst3 not built"; finish; exit; fi
if ! need_packages ardour; then fail "the host is not installed"; finish; exit; fi
ardour_tools ardour-vst3-scanner || { finish; exit; }

# The host's configuration, plug-in cache and user VST 3 folder under a HOME of its own.
own_home "$WORK"
mkdir -p "$HOME/.vst3"
cp -r "$bundle" "$HOME/.vst3/Halvenor.vst3"
# The session tool takes a cache entry as stale unless it is newer than the module; a copy
# made in the same second as the scan would count as changed.
find "$HOME/.vst3/Halvenor.vst3" -exec touch -d "2000-01-01 00:00:00" {} +
export VST3_PATH="$HOME/.vst3"
ardour_scan "$WORK" "$HOME/.vst3/Halvenor.vst3" bundle || { finish; exit; }

"$hostcheck" signal "$WORK/in.wav" --rate $rate --frames $frames --bits float --split || { fail "no test signal"; finish; exit; }
ardour_make_session "$WORK" $rate Halvenor VST3 "${params[@]}" || { finish; exit; }

# Reloaded, the session gives the plug-in its saved state: the host reads the values back
# from the plug-in.
cat >"$WORK/read-session.lua" <<LUA
AudioEngine:set_backend("None (Dummy)", "", "")
local s = load_session("$WORK/hc", "hc")
assert(s, "session not loaded")
local p = s:route_by_name("in"):nth_plugin(0)
assert(not p:isnil(), "no plug-in after the reload")
for i = 0, 2 do
  local value = ARDOUR.LuaAPI.get_processor_param(p, i, true)
  print(string.format("param %d %.9g", i, value))
end
close_session()
LUA
run_limited 120 "$lua_tool" "$WORK/read-session.lua" >"$WORK/reload.log" 2>&1
reloaded=$(grep -E '^param [0-2] ' "$WORK/reload.log" | awk '{ printf "%s ", $3 }')
if ! awk -v got="$reloaded" -v want="${params[*]}" 'BEGIN {
       n = split(got, g, " "); split(want, w, " ");
       if (n != 3) exit 1;
       for (i = 1; i <= 3; i++) if (g[i] - w[i] > 1e-6 || w[i] - g[i] > 1e-6) exit 1 }'; then
  fail "values after save and reload: '$reloaded', set: ${params[*]} ($(grep -i error "$WORK/reload.log" | head -1))"
  finish
  exit
fi

ardour_place_signal "$WORK" $frames $rate || { finish; exit; }
ardour_export "$WORK" || { finish; exit; }

# The export tool's instance is the first in its process to draw from the C library's rand,
# whose default sequence starts 1804289383, 846930886; an engine state is 2^32 minus the draw.
# With those seeds the export must equal the reference bit for bit; should the host ever draw
# first, the check falls back to 2e-7 (in steps of a 24-bit sample, 2^-23 each) with the
# renderer's own seeds.
seeds=(--seed-left 2490677913 --seed-right 3448036410)
result=""
matched=""
for mode in exact near; do
  if [[ $mode == exact ]]; then seed_args=("${seeds[@]}") tolerance=0; else seed_args=() tolerance=1.6777216; fi
  for lead in ${ARDOUR_LEADS:-204544 $(seq 202496 64 206592)}; do
    ardour_reference "$WORK" $rate $frames "$lead" "${params[@]}" "${seed_args[@]}" || { finish; exit; }
    if ardour_compare "$WORK" "$lead" 24 $tolerance; then
      matched="$mode after $lead frames of silence"
      break 2
    fi
  done
done
if [[ -n "$matched" ]]; then
  pass "$rate Hz, values kept across save and reload ($reloaded), $matched: $result"
else
  fail "no lead of silence lines the export up with halvenor-render: $result"
fi
finish
