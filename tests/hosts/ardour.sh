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
ardour_tools ardour-vst-scanner || { finish; exit; }

# The host keeps its configuration and plug-in cache under HOME and the XDG folders: give
# it its own.
own_home "$WORK"
mkdir -p "$WORK/vst" "$WORK/plugin"
# The host finds the recording forwarder under the plug-in's name; the forwarder loads the
# real file, which lies outside the host's search path.
cp "$so" "$WORK/plugin/Halvenor.so"
cp "$calllog" "$WORK/vst/Halvenor.so"
export HALVENOR_CALLLOG_TARGET="$WORK/plugin/Halvenor.so" HALVENOR_CALLLOG_FILE="$WORK/calls.log"
# The session tool takes a cache entry as stale unless it is newer than the plug-in file;
# a copy made in the same second as the scan would count as changed.
touch -d "2000-01-01 00:00:00" "$WORK/vst/Halvenor.so"
export LXVST_PATH="$WORK/vst"
ardour_scan "$WORK" "$WORK/vst/Halvenor.so" plug-in || { finish; exit; }

"$hostcheck" signal "$WORK/in.wav" --rate $rate --frames $frames --bits float --split || { fail "no test signal"; finish; exit; }
ardour_make_session "$WORK" $rate Halvenor LXVST "${params[@]}" || { finish; exit; }
ardour_place_signal "$WORK" $frames $rate || { finish; exit; }
ardour_export "$WORK" || { finish; exit; }

# The instance that saw the signal is the export's; its first non-zero input sample tells how
# many frames of silence it processed before the exported range.
lead=$(awk '$2 == "signal" { at = $3 } END { print at }' "$WORK/calls.log" 2>/dev/null)
if [[ -z "$lead" ]]; then fail "the plug-in never received the signal (see calls.log)"; finish; exit; fi
ardour_reference "$WORK" $rate $frames "$lead" "${params[@]}" || { finish; exit; }
if ardour_compare "$WORK" "$lead" 24 2; then
  pass "$rate Hz, after $lead frames of silence: $result"
else
  fail "$result"
fi
finish
