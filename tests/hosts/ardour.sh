#!/bin/bash
# A digital audio workstation hosts Halvenor.so headless: its Lua session tool builds a
# session on the dummy audio backend with one stereo track and the plug-in (parameters set
# through the host), the test signal is placed on the track as a region, and the host's
# export tool renders the session to a float WAV file, which must match halvenor-render's
# float output up to the dither (2 steps of a 24-bit sample).
#
# The export tool runs the plug-in on silence before the exported range (a pre-roll of about
# two seconds, see README.md). The host loads Halvenor.so through halvenor-calllog.so, which
# forwards every call and records them; the reference is rendered with the same number of
# silent frames ahead of the signal, because the network steps on every (rateMultiple + 1)-th
# sample and a pre-roll that is no multiple of that shifts the step phase of the whole output.
#   tests/hosts/ardour.sh BUILD_ROOT            (ARDOUR_CHECK_RATE: sample rate, default 96000)
source "$(dirname "$0")/lib.sh"
init_hosts "$@"

rate=${ARDOUR_CHECK_RATE:-96000}
frames=$((rate * 2))
params=(0.62 0.9 0.75)

check_begin ardour-linux-so
if [[ -z "$so" ]]; then skip "Halvenor.so not built"; finish; exit; fi
if ! need_packages ardour; then fail "the host is not installed"; finish; exit; fi
calllog=${HALVENOR_CALLLOG:-$(find_built native halvenor-calllog.so)}
if [[ ! -f "$calllog" ]]; then fail "halvenor-calllog.so is not built"; finish; exit; fi
lua_tool=$(ls /usr/bin/ardour*-lua 2>/dev/null | sort -V | tail -1)
export_tool=$(ls /usr/bin/ardour*-export 2>/dev/null | sort -V | tail -1)
libdir=$(ls -d /usr/lib/ardour[0-9]* 2>/dev/null | sort -V | tail -1)
scanner="$libdir/ardour-vst-scanner"
if [[ ! -x "$lua_tool" || ! -x "$export_tool" || ! -x "$scanner" ]]; then
  fail "host tools not found (lua: $lua_tool, export: $export_tool, scanner: $scanner)"
  finish
  exit
fi

# The host keeps its configuration and plug-in cache under HOME and the XDG folders: give
# it its own, so that nothing of the user's is read or changed.
export HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/home/.config" XDG_CACHE_HOME="$WORK/home/.cache"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$WORK/vst" "$WORK/plugin"
# The host finds the recording forwarder under the plug-in's name; the forwarder loads the
# real file, which lies outside the host's search path.
cp "$so" "$WORK/plugin/Halvenor.so"
cp "$calllog" "$WORK/vst/Halvenor.so"
export HALVENOR_CALLLOG_TARGET="$WORK/plugin/Halvenor.so" HALVENOR_CALLLOG_FILE="$WORK/calls.log"
# The session tool takes a cache entry as stale unless it is newer than the plug-in file;
# a copy made in the same second as the scan would count as changed.
touch -d "2000-01-01 00:00:00" "$WORK/vst/Halvenor.so"
export LXVST_PATH="$WORK/vst"

# The session tool only uses plug-ins that the scanner has indexed for their absolute path.
if ! LD_LIBRARY_PATH="$libdir" run_limited 60 "$scanner" -f "$WORK/vst/Halvenor.so" >"$WORK/scan.log" 2>&1 ||
   ! grep -q "Found Plugin" "$WORK/scan.log"; then
  fail "the scanner did not index the plug-in: $(tail -2 "$WORK/scan.log" | tr '\n' ' ')"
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
local p = ARDOUR.LuaAPI.new_plugin(s, "Halvenor", ARDOUR.PluginType.LXVST, "")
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

# The session tool cannot import audio, so the two mono halves of the signal go into the
# session's audio folder and the session file gets their sources, one region on the track's
# playlist and the session range. Times are in the host's superclock: 282240000 per second.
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

# The instance that saw the signal is the export's; its first non-zero input sample tells how
# many frames of silence it processed before the exported range.
lead=$(awk '$2 == "signal" { at = $3 } END { print at }' "$WORK/calls.log" 2>/dev/null)
if [[ -z "$lead" ]]; then fail "the plug-in never received the signal (see calls.log)"; finish; exit; fi
"$hostcheck" signal "$WORK/ref-in.wav" --rate $rate --frames $frames --bits float --lead "$lead" ||
  { fail "no reference signal"; finish; exit; }
"$render" "$WORK/ref-in.wav" "$WORK/ref.wav" --select "${params[0]}" --reso "${params[1]}" --depth "${params[2]}" \
  >"$WORK/render.log" 2>&1 || { fail "halvenor-render failed"; finish; exit; }
if result=$("$hostcheck" compare "$WORK/out.wav" "$WORK/ref.wav" --reference-offset "$lead" \
            --lsb-bits 24 --tolerance 2 2>&1); then
  pass "$rate Hz, after $lead frames of silence: $result"
else
  fail "$result"
fi
finish
