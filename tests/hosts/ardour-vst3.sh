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
lua_tool=$(ls /usr/bin/ardour*-lua 2>/dev/null | sort -V | tail -1)
export_tool=$(ls /usr/bin/ardour*-export 2>/dev/null | sort -V | tail -1)
libdir=$(ls -d /usr/lib/ardour[0-9]* 2>/dev/null | sort -V | tail -1)
scanner="$libdir/ardour-vst3-scanner"
if [[ ! -x "$lua_tool" || ! -x "$export_tool" || ! -x "$scanner" ]]; then
  fail "host tools not found (lua: $lua_tool, export: $export_tool, scanner: $scanner)"
  finish
  exit
fi

# The host's configuration, plug-in cache and user VST 3 folder under a HOME of its own.
export HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/home/.config" XDG_CACHE_HOME="$WORK/home/.cache"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$HOME/.vst3"
cp -r "$bundle" "$HOME/.vst3/Halvenor.vst3"
# The session tool takes a cache entry as stale unless it is newer than the module; a copy
# made in the same second as the scan would count as changed.
find "$HOME/.vst3/Halvenor.vst3" -exec touch -d "2000-01-01 00:00:00" {} +
export VST3_PATH="$HOME/.vst3"

if ! LD_LIBRARY_PATH="$libdir" run_limited 60 "$scanner" -f "$HOME/.vst3/Halvenor.vst3" >"$WORK/scan.log" 2>&1 ||
   ! grep -q "Found Plugin" "$WORK/scan.log"; then
  fail "the scanner did not index the bundle: $(tail -2 "$WORK/scan.log" | tr '\n' ' ')"
  finish
  exit
fi

"$hostcheck" signal "$WORK/in.wav" --rate $rate --frames $frames --bits float --split || { fail "no test signal"; finish; exit; }

session="$WORK/hc"
cat >"$WORK/make-session.lua" <<LUA
AudioEngine:set_backend("None (Dummy)", "", "")
local s = create_session("$session", "hc", $rate)
assert(s, "no session")
local tracks = s:new_audio_track(2, 2, nil, 1, "in", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
local track = tracks:front()
local p = ARDOUR.LuaAPI.new_plugin(s, "Halvenor", ARDOUR.PluginType.VST3, "")
assert(not p:isnil(), "plug-in not found")
assert(track:add_processor_by_index(p, 0, nil, true) == 0, "plug-in not inserted")
assert(ARDOUR.LuaAPI.set_processor_param(p, 0, ${params[0]}))
assert(ARDOUR.LuaAPI.set_processor_param(p, 1, ${params[1]}))
assert(ARDOUR.LuaAPI.set_processor_param(p, 2, ${params[2]}))
s:save_state("", false, false, false, false, false)
print("session saved")
close_session()
LUA
run_limited 120 "$lua_tool" "$WORK/make-session.lua" >"$WORK/lua.log" 2>&1
if ! grep -q "session saved" "$WORK/lua.log"; then
  fail "the session tool failed: $(grep -i 'error' "$WORK/lua.log" | head -2 | tr '\n' ' ')"
  finish
  exit
fi

# Reloaded, the session gives the plug-in its saved state: the host reads the values back
# from the plug-in.
cat >"$WORK/read-session.lua" <<LUA
AudioEngine:set_backend("None (Dummy)", "", "")
local s = load_session("$session", "hc")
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

# The session tool cannot import audio: see ardour.sh for the session edits below.
cp "$WORK/in-L.wav" "$WORK/in-R.wav" "$session/interchange/hc/audiofiles/"
length=$((frames * (282240000 / rate)))
LEN=$length perl -0pi -e '
  my $len = $ENV{LEN};
  s{<Sources/>}{<Sources>
    <Source name="in-L.wav" type="audio" flags="" id="900001" captured-for="" take-id="" channel="0" origin="" gain="1"/>
    <Source name="in-R.wav" type="audio" flags="" id="900002" captured-for="" take-id="" channel="0" origin="" gain="1"/>
  </Sources>} or die "no sources list\n";
  s{<Locations/>}{<Locations>
    <Location id="900010" name="session" start="a0" end="a$len" flags="IsSessionRange" locked="0" timestamp="0" cue="0"/>
  </Locations>} or die "no locations list\n";
  s{(<Playlist id="\d+" name="in" [^>]*?)/>}{$1>
      <Region name="in" muted="0" opaque="1" locked="0" video-locked="0" automatic="0" whole-file="0" import="0" external="0" sync-marked="0" left-of-split="0" right-of-split="0" hidden="0" position-locked="0" valid-transients="0" start="a0" length="a$len\@a0" position="a0" sync-position="a0" ancestral-start="a0" ancestral-length="a0\@a0" stretch="1" shift="1" layering-index="0" tags="" envelope-active="0" default-fade-in="0" default-fade-out="0" fade-in-active="0" fade-out-active="0" scale-amplitude="1" id="900003" type="audio" first-edit="nothing" source-0="900001" source-1="900002" master-source-0="900001" master-source-1="900002" channels="2"/>
    </Playlist>} or die "no playlist of the track\n";
' "$session/hc.ardour" || { fail "cannot place the signal in the session"; finish; exit; }

run_limited 180 "$export_tool" -b float -o "$WORK/out.wav" "$session" hc >"$WORK/export.log" 2>&1
rc=$?
if ((rc != 0)) || [[ ! -s "$WORK/out.wav" ]]; then
  fail "the export tool exited $rc: $(grep -i 'error\|exception' "$WORK/export.log" | head -2 | tr '\n' ' ')"
  finish
  exit
fi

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
    "$hostcheck" signal "$WORK/ref-in.wav" --rate $rate --frames $frames --bits float --lead "$lead" >/dev/null 2>&1 ||
      { fail "no reference signal"; finish; exit; }
    "$render" "$WORK/ref-in.wav" "$WORK/ref.wav" --select "${params[0]}" --reso "${params[1]}" --depth "${params[2]}" \
      "${seed_args[@]}" >"$WORK/render.log" 2>&1 || { fail "halvenor-render failed"; finish; exit; }
    if result=$("$hostcheck" compare "$WORK/out.wav" "$WORK/ref.wav" --reference-offset "$lead" \
                --lsb-bits 24 --tolerance $tolerance 2>&1); then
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
