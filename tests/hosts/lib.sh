# Shared by the host checks: finding the builds and tools, installing what a host needs,
# reporting, the reference renders and the workstation's steps. Source it; each check script
# then calls check_begin/pass/fail/skip.
#
# BUILD_ROOT is the folder holding the preset build folders (native, win64, win32); the
# plug-in files and tools are looked up in them. HALVENOR_SO, HALVENOR_DLL64, HALVENOR_DLL32,
# HALVENOR_RENDER and HALVENOR_HOSTCHECK override single files.

set -uo pipefail

hosts_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$hosts_dir/../../scripts/wine-env.sh"

init_hosts() {
  BUILD_ROOT=$(cd "${1:?usage: $0 BUILD_ROOT}" && pwd) || exit 2
  CACHE="$BUILD_ROOT/hosts-cache"     # npm packages, wine prefix, scanner caches
  mkdir -p "$CACHE"
  WORK=$(mktemp -d "$CACHE/run.XXXXXX")
  [[ -n "${HOSTS_KEEP:-}" ]] || trap 'rm -rf "$WORK"' EXIT   # HOSTS_KEEP=1 keeps the files
  so=${HALVENOR_SO:-$(built_file native/vst2/Halvenor.so)}
  dll64=${HALVENOR_DLL64:-$(built_file win64/vst2/Halvenor64.dll)}
  dll32=${HALVENOR_DLL32:-$(built_file win32/vst2/Halvenor32.dll)}
  render=${HALVENOR_RENDER:-$(find_built native halvenor-render)}
  hostcheck=${HALVENOR_HOSTCHECK:-$(find_built native halvenor-hostcheck)}
  [[ -x "$render" && -x "$hostcheck" ]] || {
    echo "halvenor-render and halvenor-hostcheck must be built (cmake --build --preset native)" >&2
    exit 2
  }
  passed=0 failed=0 skipped=0
}

# built_file PATH: BUILD_ROOT/PATH when it is built, else nothing.
built_file() {
  [[ -f "$BUILD_ROOT/$1" ]] && echo "$BUILD_ROOT/$1"
}

find_built() {
  find "$BUILD_ROOT/$1" -name "$2" -type f 2>/dev/null | grep -v '/CMakeFiles/' | head -1
}

check_begin() {
  check_name=$1
  check_start=$(date +%s)
}
check_seconds() { echo $(($(date +%s) - check_start)); }
pass() { echo "PASS $check_name ($(check_seconds) s)${1:+: $1}"; passed=$((passed + 1)); }
fail() { echo "FAIL $check_name ($(check_seconds) s): $1"; failed=$((failed + 1)); }
skip() { echo "SKIP $check_name: $1"; skipped=$((skipped + 1)); }
# A line for the user beside the results (run-all.sh shows NOTE lines, and hides the rest).
note() { echo "NOTE $*"; }

# Ends a check script: exit status 1 when any check failed.
finish() {
  echo "$(basename "$0" .sh): $passed passed, $failed failed, $skipped skipped"
  ((failed == 0))
}

# Installs Debian packages that are missing (as root; otherwise reports what is missing).
need_packages() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  ((${#missing[@]} == 0)) && return 0
  if (($(id -u) != 0)); then
    note "missing packages: ${missing[*]} (install them with scripts/install-deps.sh --hosts, as root or with sudo)"
    return 1
  fi
  if [[ " ${missing[*]}" == *":i386"* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386 || return 1
  fi
  echo "installing ${missing[*]}" >&2
  apt-get update -q >/dev/null && DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}" >&2
}

# debian_lilv_utils ARCH: Debian's lilv-utils (lv2apply, lv2ls) of ARCH (arm64, armhf), fetched
# with apt-get download and unpacked into the cache once, nothing of it installed; sets
# $lilv_utils to the folder. Its libraries are the ones of ARCH that scripts/install-deps.sh
# installs. Fails the check when it cannot.
debian_lilv_utils() {
  local arch=$1
  lilv_utils="$CACHE/$arch-lilv-utils"
  [[ -x "$lilv_utils/usr/bin/lv2apply" && -x "$lilv_utils/usr/bin/lv2ls" ]] && return 0
  dpkg --print-foreign-architectures | grep -qx "$arch" || { fail "the $arch architecture is not added (scripts/install-deps.sh)"; return 1; }
  mkdir -p "$lilv_utils/debs"
  (cd "$lilv_utils/debs" && apt-get download "lilv-utils:$arch" >/dev/null 2>&1) || { fail "apt-get download lilv-utils:$arch failed"; return 1; }
  local deb
  for deb in "$lilv_utils"/debs/*.deb; do dpkg-deb -x "$deb" "$lilv_utils" || { fail "dpkg-deb -x $deb"; return 1; }; done
  [[ -x "$lilv_utils/usr/bin/lv2apply" && -x "$lilv_utils/usr/bin/lv2ls" ]] || { fail "no lv2apply or lv2ls in lilv-utils:$arch"; return 1; }
}

# A wine prefix of the host checks' own, so that no other wine program's server is shared.
prepare_wine() {
  export WINEPREFIX="$CACHE/wineprefix"
  if [[ ! -f "$WINEPREFIX/system.reg" ]]; then
    wineboot -i >/dev/null 2>&1
  fi
  wineserver -w 2>/dev/null || true
}

# Runs a command with a time limit; the whole process group is ended when it runs out.
run_limited() {
  local seconds=$1
  shift
  timeout --kill-after=10 "$seconds" "$@"
}

# render_reference IN OUT SELECT RESO DEPTH [OPTION...]: halvenor-render's output for the input
# and settings (its log beside OUT, in render.log); fails the check when it fails.
render_reference() {
  local in=$1 out=$2 select=$3 reso=$4 depth=$5
  shift 5
  local log why
  log="$(dirname "$out")/render.log"
  if ! "$render" "$in" "$out" --select "$select" --reso "$reso" --depth "$depth" "$@" >"$log" 2>&1; then
    why=$(tail -1 "$log")
    fail "halvenor-render failed${why:+: $why}"
    return 1
  fi
}

# own_home DIR: a HOME with its configuration and cache folders under DIR, so that a host reads
# and changes nothing of the user's.
own_home() {
  export HOME="$1/home" XDG_CONFIG_HOME="$1/home/.config" XDG_CACHE_HOME="$1/home/.cache"
  mkdir -p "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME"
}

# The workstation's checks (ardour.sh, ardour-vst3.sh, lv2.sh): its Lua session tool builds a
# session DIR/hc on the dummy audio backend, the signal is placed in it as a region, and its
# export tool renders it. Each function fails the check and returns 1 when its step fails.

# ardour_tools [SCANNER]: the newest installed tools: sets lua_tool, export_tool, libdir and,
# given the name of a plug-in scanner of the host, scanner.
ardour_tools() {
  lua_tool=$(ls /usr/bin/ardour*-lua 2>/dev/null | sort -V | tail -1)
  export_tool=$(ls /usr/bin/ardour*-export 2>/dev/null | sort -V | tail -1)
  libdir=$(ls -d /usr/lib/ardour[0-9]* 2>/dev/null | sort -V | tail -1)
  if [[ -z "${1:-}" ]]; then
    if [[ ! -x "$lua_tool" || ! -x "$export_tool" ]]; then
      fail "host tools not found (lua: $lua_tool, export: $export_tool)"
      return 1
    fi
    return 0
  fi
  scanner="$libdir/$1"
  if [[ ! -x "$lua_tool" || ! -x "$export_tool" || ! -x "$scanner" ]]; then
    fail "host tools not found (lua: $lua_tool, export: $export_tool, scanner: $scanner)"
    return 1
  fi
}

# ardour_scan DIR FILE WHAT: the session tool only uses plug-ins that the scanner has indexed
# for their absolute path; WHAT names the file in the failure.
ardour_scan() {
  local dir=$1 file=$2 what=$3
  if ! LD_LIBRARY_PATH="$libdir" run_limited 60 "$scanner" -f "$file" >"$dir/scan.log" 2>&1 ||
     ! grep -q "Found Plugin" "$dir/scan.log"; then
    fail "the scanner did not index the $what: $(tail -2 "$dir/scan.log" | tr '\n' ' ')"
    return 1
  fi
}

# ardour_make_session DIR RATE PLUGIN TYPE SELECT RESO DEPTH: the session DIR/hc at RATE with one
# stereo track "in" holding the plug-in (its name or URI, of ARDOUR.PluginType TYPE), its three
# parameters set through the host, saved.
ardour_make_session() {
  local dir=$1 rate=$2 plugin=$3 type=$4 select=$5 reso=$6 depth=$7
  cat >"$dir/make-session.lua" <<LUA
AudioEngine:set_backend("None (Dummy)", "", "")
local s = create_session("$dir/hc", "hc", $rate)
assert(s, "no session")
local tracks = s:new_audio_track(2, 2, nil, 1, "in", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
local track = tracks:front()
local p = ARDOUR.LuaAPI.new_plugin(s, "$plugin", ARDOUR.PluginType.$type, "")
assert(not p:isnil(), "plug-in not found")
assert(track:add_processor_by_index(p, 0, nil, true) == 0, "plug-in not inserted")
assert(ARDOUR.LuaAPI.set_processor_param(p, 0, $select))
assert(ARDOUR.LuaAPI.set_processor_param(p, 1, $reso))
assert(ARDOUR.LuaAPI.set_processor_param(p, 2, $depth))
s:save_state("", false, false, false, false, false)
print("session saved")
close_session()
LUA
  run_limited 120 "$lua_tool" "$dir/make-session.lua" >"$dir/lua.log" 2>&1
  if ! grep -q "session saved" "$dir/lua.log"; then
    fail "the session tool failed: $(grep -i 'error\|assert' "$dir/lua.log" | head -2 | tr '\n' ' ')"
    return 1
  fi
}

# ardour_place_signal DIR FRAMES RATE: the session tool cannot import audio, so the two mono
# halves of the signal (DIR/in-L.wav, DIR/in-R.wav) go into the session's audio folder and the
# session file gets their sources, one region on the track's playlist and the session range.
# Times are in the host's superclock: 282240000 per second.
ardour_place_signal() {
  local dir=$1 frames=$2 rate=$3
  local session="$dir/hc"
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
  ' "$session/hc.ardour" || { fail "cannot place the signal in the session"; return 1; }
}

# ardour_export DIR: the export tool renders the session DIR/hc to DIR/out.wav (32-bit float).
ardour_export() {
  local dir=$1
  run_limited 180 "$export_tool" -b float -o "$dir/out.wav" "$dir/hc" hc >"$dir/export.log" 2>&1
  local rc=$?
  if ((rc != 0)) || [[ ! -s "$dir/out.wav" ]]; then
    fail "the export tool exited $rc: $(grep -i 'error\|exception' "$dir/export.log" | head -2 | tr '\n' ' ')"
    return 1
  fi
}

# ardour_reference DIR RATE FRAMES LEAD SELECT RESO DEPTH [OPTION...]: DIR/ref.wav, halvenor-render's
# output (with the options) for the test signal after LEAD frames of silence, as the host ran
# the plug-in on silence before the exported range.
ardour_reference() {
  local dir=$1 rate=$2 frames=$3 lead=$4
  shift 4
  "$hostcheck" signal "$dir/ref-in.wav" --rate "$rate" --frames "$frames" --bits float --lead "$lead" >/dev/null ||
    { fail "no reference signal"; return 1; }
  render_reference "$dir/ref-in.wav" "$dir/ref.wav" "$@"
}

# ardour_compare DIR LEAD LSB_BITS TOLERANCE: the export DIR/out.wav against DIR/ref.wav from the
# end of the lead on; sets result to the comparison's report and answers whether they match.
ardour_compare() {
  result=$("$hostcheck" compare "$1/out.wav" "$1/ref.wav" --reference-offset "$2" \
           --lsb-bits "$3" --tolerance "$4" 2>&1)
}
