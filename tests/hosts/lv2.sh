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
  "$render" "$dir/in.wav" "$dir/ref.wav" --select "${params[0]}" --reso "${params[1]}" --depth "${params[2]}" \
    "${glibc_seeds[@]}" >"$dir/render.log" 2>&1 || { fail "halvenor-render failed"; return; }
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
  local lua_tool export_tool
  lua_tool=$(ls /usr/bin/ardour*-lua 2>/dev/null | sort -V | tail -1)
  export_tool=$(ls /usr/bin/ardour*-export 2>/dev/null | sort -V | tail -1)
  if [[ ! -x "$lua_tool" || ! -x "$export_tool" ]]; then
    fail "host tools not found (lua: $lua_tool, export: $export_tool)"
    return
  fi
  local dir="$WORK/ardour"
  mkdir -p "$dir"
  # The host's own configuration and caches, so that nothing of the user's is read or changed.
  export HOME="$dir/home" XDG_CONFIG_HOME="$dir/home/.config" XDG_CACHE_HOME="$dir/home/.cache"
  mkdir -p "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME"
  "$hostcheck" signal "$dir/in.wav" --rate "$rate" --frames $frames --bits float --split ||
    { fail "no test signal"; return; }

  local session="$dir/hc"
  cat >"$dir/make-session.lua" <<LUA
AudioEngine:set_backend("None (Dummy)", "", "")
local s = create_session("$session", "hc", $rate)
assert(s, "no session")
local tracks = s:new_audio_track(2, 2, nil, 1, "in", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
local track = tracks:front()
local p = ARDOUR.LuaAPI.new_plugin(s, "$uri", ARDOUR.PluginType.LV2, "")
assert(not p:isnil(), "plug-in not found")
assert(track:add_processor_by_index(p, 0, nil, true) == 0, "plug-in not inserted")
assert(ARDOUR.LuaAPI.set_processor_param(p, 0, ${params[0]}))
assert(ARDOUR.LuaAPI.set_processor_param(p, 1, ${params[1]}))
assert(ARDOUR.LuaAPI.set_processor_param(p, 2, ${params[2]}))
s:save_state("", false, false, false, false, false)
print("session saved")
close_session()
LUA
  run_limited 120 "$lua_tool" "$dir/make-session.lua" >"$dir/lua.log" 2>&1
  if ! grep -q "session saved" "$dir/lua.log"; then
    fail "the session tool failed: $(grep -i 'error\|assert' "$dir/lua.log" | head -2 | tr '\n' ' ')"
    return
  fi

  # As in ardour.sh: the two mono halves of the signal become the sources of one region on the
  # track's playlist, and the session range covers it (superclock: 282240000 per second).
  cp "$dir/in-L.wav" "$dir/in-R.wav" "$session/interchange/hc/audiofiles/"
  local length=$((frames * (282240000 / rate)))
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
  ' "$session/hc.ardour" || { fail "cannot place the signal in the session"; return; }

  run_limited 180 "$export_tool" -b float -o "$dir/out.wav" "$session" hc >"$dir/export.log" 2>&1
  local rc=$?
  if ((rc != 0)) || [[ ! -s "$dir/out.wav" ]]; then
    fail "the export tool exited $rc: $(grep -i 'error\|exception' "$dir/export.log" | head -2 | tr '\n' ' ')"
    return
  fi

  # The export runs the plug-in on silence before the exported range, the same pre-roll for
  # every plug-in format (README.md lists it per rate): the reference is rendered after as
  # many silent frames, so that the network's step phase is the host's.
  local lead
  case $rate in
    44100) lead=94976 ;; 48000) lead=102144 ;; 88200) lead=188160 ;; 96000) lead=204544 ;;
    192000) lead=408320 ;;
    *) fail "no known pre-roll at $rate Hz"; return ;;
  esac
  "$hostcheck" signal "$dir/ref-in.wav" --rate "$rate" --frames $frames --bits float --lead "$lead" ||
    { fail "no reference signal"; return; }
  "$render" "$dir/ref-in.wav" "$dir/ref.wav" --select "${params[0]}" --reso "${params[1]}" --depth "${params[2]}" \
    "${glibc_seeds[@]}" >"$dir/render.log" 2>&1 || { fail "halvenor-render failed"; return; }
  local result
  if result=$("$hostcheck" compare "$dir/out.wav" "$dir/ref.wav" --reference-offset "$lead" \
              --lsb-bits 0 --tolerance 0 2>&1); then
    pass "$rate Hz, after $lead frames of silence, bit for bit: $result"
  else
    fail "$result"
  fi
}
ardour_check

finish
