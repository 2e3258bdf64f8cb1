#!/bin/bash
# The multitrack studio program's plug-in scanner (Debian's qtractor, its qtractor_plugin_scan
# helper) reads "CLAP:/absolute/path" lines on standard input and lists each plug-in it finds as
# one line TYPE|name|audio ins:outs|midi ins:outs|controls in:out|flags|path|index|id. It must
# list Halvenor.clap as a CLAP plug-in with two audio inputs and outputs, no MIDI and three
# controls.
#   tests/hosts/qtractor.sh BUILD_ROOT
source "$(dirname "$0")/lib.sh"
init_hosts "$@"

check_begin qtractor-scan-clap
clap=${HALVENOR_CLAP:-$(find_built native Halvenor.clap)}
if [[ -z "$clap" ]]; then skip "Halvenor.clap not built"; finish; exit; fi
if ! need_packages qtractor; then fail "the host is not installed"; finish; exit; fi
scanner=$(dpkg -L qtractor 2>/dev/null | grep '/qtractor_plugin_scan$' | head -1)
if [[ -z "$scanner" || ! -x "$scanner" ]]; then fail "qtractor_plugin_scan not found"; finish; exit; fi

# The scanner keeps its settings under HOME and needs no display.
export HOME="$WORK/home" QT_QPA_PLATFORM=offscreen
mkdir -p "$HOME"
cp "$clap" "$WORK/Halvenor.clap"
echo "CLAP:$WORK/Halvenor.clap" | run_limited 60 "$scanner" >"$WORK/scan.txt" 2>"$WORK/scan.log"
listing=$(grep '^CLAP|' "$WORK/scan.txt")
if [[ "$listing" == "CLAP|Halvenor|2:2|0:0|3:0|"*"|$WORK/Halvenor.clap|0|"* ]]; then
  pass "$(echo "$listing" | cut -d'|' -f1-6)"
else
  fail "listing '$listing' (scanner output: $(tr '\n' ' ' <"$WORK/scan.txt" "$WORK/scan.log" | head -c 300))"
fi
finish
