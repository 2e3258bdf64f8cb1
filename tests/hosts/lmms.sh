#!/bin/bash
# A 32-bit music studio program (Debian's lmms:i386 with its Windows plug-in server) hosts
# Halvenor32.dll: a generated project holds one sample track with the test signal as its clip
# and the plug-in as the track's only effect (its state chunk carrying the parameter values),
# the program renders the project headless to a float WAV file, which must equal
# halvenor-render's float output bit for bit.
#   tests/hosts/lmms.sh BUILD_ROOT
source "$(dirname "$0")/lib.sh"
init_hosts "$@"

rate=48000
params=(0.77 0.35 0.9)
# The program renders in periods of 256 frames and drops the clip's last partial one, so the
# signal runs half a second beyond the compared 2.5 s.
frames=$((rate * 3))
compared=$((rate * 5 / 2))
# At 125 beats per minute and 48 ticks a beat one tick is rate / 100 frames.
bpm=125
frames_per_tick=$((rate / 100))

check_begin lmms-win32-dll
if [[ -z "$dll32" ]]; then skip "Halvenor32.dll not built"; finish; exit; fi
if ! command -v wine >/dev/null; then skip "wine is not installed"; finish; exit; fi
if ! need_packages xvfb lmms:i386 lmms-vst-server:i386; then fail "the host is not installed"; finish; exit; fi
if [[ ! -x /usr/lib/i386-linux-gnu/lmms/RemoteVstPlugin ]]; then
  fail "the host's Windows plug-in server is missing (lmms-vst-server:i386)"
  finish
  exit
fi

# The program keeps its configuration under HOME: give it its own.
export HOME="$WORK/home"
mkdir -p "$HOME"
cp "$dll32" "$WORK/Halvenor32.dll"

"$hostcheck" signal "$WORK/in.wav" --rate $rate --frames $frames --bits float || { fail "no test signal"; finish; exit; }
render_reference "$WORK/in.wav" "$WORK/ref.wav" "${params[@]}" || { finish; exit; }
"$hostcheck" chunk "$WORK/state.bin" --params "$(IFS=,; echo "${params[*]}")" || { fail "no state chunk"; finish; exit; }

# The effect stores the plug-in's path (in the effect's key and in its controls) and, as the
# plug-in keeps its state in chunks, the chunk in base64; the clip's length is in ticks.
chunk=$(base64 -w0 "$WORK/state.bin")
ticks=$(((frames + frames_per_tick - 1) / frames_per_tick))
cat >"$WORK/check.mmp" <<XML
<?xml version="1.0"?>
<!DOCTYPE lmms-project>
<lmms-project version="1.0" creator="LMMS" creatorversion="1.2.2" type="song">
  <head timesig_numerator="4" timesig_denominator="4" bpm="$bpm" mastervol="100" masterpitch="0"/>
  <song>
    <trackcontainer type="song">
      <track muted="0" type="2" name="in" solo="0">
        <sampletrack pan="0" vol="100" fxch="0">
          <fxchain numofeffects="1" enabled="1">
            <effect name="vsteffect" on="1" wet="1" gate="0" autoquit="1" autoquit_numerator="4" autoquit_denominator="4" autoquit_syncmode="0">
              <vsteffectcontrols plugin="$WORK/Halvenor32.dll" guivisible="0" chunk="$chunk"/>
              <key>
                <attribute name="file" value="$WORK/Halvenor32.dll"/>
              </key>
            </effect>
          </fxchain>
        </sampletrack>
        <sampletco pos="0" len="$ticks" muted="0" src="$WORK/in.wav"/>
      </track>
    </trackcontainer>
    <fxmixer>
      <fxchannel num="0" muted="0" volume="1" name="Master" soloed="0">
        <fxchain numofeffects="0" enabled="0"/>
      </fxchannel>
    </fxmixer>
  </song>
</lmms-project>
XML

# The program hangs while another wine program's server is still up: wait for it first.
prepare_wine
run_limited 120 xvfb-run -a lmms --allowroot render "$WORK/check.mmp" -o "$WORK/out.wav" \
  --float --samplerate $rate --oversampling 1 --format wav >"$WORK/host.log" 2>&1
rc=$?
run_limited 30 wineserver -w 2>/dev/null
# It exits 0 when the plug-in does not load; its log tells.
if ((rc != 0)) || [[ ! -s "$WORK/out.wav" ]] || grep -q "could not be loaded" "$WORK/host.log"; then
  fail "host exited $rc: $(grep -i 'could not\|error' "$WORK/host.log" | head -2 | tr '\n' ' ')"
  finish
  exit
fi
if ! grep -q "unique ID: hlvr" "$WORK/host.log"; then
  fail "the host did not report the plug-in as loaded: $(tail -2 "$WORK/host.log" | tr '\n' ' ')"
  finish
  exit
fi
if result=$("$hostcheck" compare "$WORK/out.wav" "$WORK/ref.wav" --frames $compared --lsb-bits 0 --tolerance 0 2>&1); then
  pass "$result"
else
  fail "$result"
fi
finish
