#!/usr/bin/env bash
# Times the three built plug-in files through their host entries in one go and prints them side
# by side: build/native's Halvenor.so natively, build/win64's Halvenor64.dll and build/win32's
# Halvenor32.dll under wine, each with the halvenor-plugin-bench of its own build; and, when
# built, the engine benchmark's matching cases for the whole-plug-in / engine ratio (run in
# every round like the builds); where a build has its Halvenor.clap, each case is also timed
# through it right after the VST 2.4 file (--clap), and the CLAP / VST 2.4 ratios are printed
# per build at the end; and a peer plug-in file, a VST 2.4 reverb that a host sees the same
# way, by default Debian's dragonfly-reverb-vst plate (scripts/install-deps.sh --bench), at its
# defaults through the native halvenor-plugin-bench, for the Halvenor / peer ratios.
#
#   bench/plugin-bench.sh [--rounds N] [--quick] [--no-engine] [--peer FILE | --no-peer]
#                         [--out DIR] [-- BENCH_ARGS...]
#
#   --rounds N   run every build (and the engine benchmark) N times (default 5), the order
#                rotating from round to round; each case's figure is its lowest median over
#                the rounds
#   --quick      a tiny workload that only checks the runs work (the figures mean nothing)
#   --no-engine  leave out the engine benchmark
#   --peer FILE  the peer plug-in file (a Linux VST 2.4 .so with the entry `main`; default
#                /usr/lib/lxvst/DragonflyPlateReverb-vst.so, left out when missing)
#   --no-peer    leave out the peer
#   --out DIR    where the JSON results and logs go (default build/plugin-bench)
#   BENCH_ARGS   passed to every halvenor-plugin-bench run, e.g. --seconds 1 --repetitions 5
#
# Build first:
#   for p in native win64 win32; do cmake --preset $p && cmake --build --preset $p -j6; done
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

rounds=5
quick=0
engine=1
peer=/usr/lib/lxvst/DragonflyPlateReverb-vst.so
peer_asked=0
out="$root/build/plugin-bench"
bench_args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --rounds) rounds="$2"; shift 2 ;;
    --quick) quick=1; shift ;;
    --no-engine) engine=0; shift ;;
    --peer) peer="$2"; peer_asked=1; shift 2 ;;
    --no-peer) peer=""; shift ;;
    --out) out="$2"; shift 2 ;;
    --) shift; bench_args=("$@"); break ;;
    -h|--help) sed -n '2,22p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "plugin-bench.sh: unknown argument $1 (see --help)" >&2; exit 2 ;;
  esac
done
[ "$quick" = 1 ] && bench_args+=(--quick)
mkdir -p "$out"
out="$(cd "$out" && pwd)"

source "$root/scripts/wine-env.sh"

builds=(native win64 win32)
declare -A program plugin runner
program[native]="build/native/tools/plugin-bench/halvenor-plugin-bench"
plugin[native]="$root/build/native/vst2/Halvenor.so"
runner[native]=""
program[win64]="build/win64/tools/plugin-bench/halvenor-plugin-bench.exe"
plugin[win64]="$root/build/win64/vst2/Halvenor64.dll"
runner[win64]="wine"
program[win32]="build/win32/tools/plugin-bench/halvenor-plugin-bench.exe"
plugin[win32]="$root/build/win32/vst2/Halvenor32.dll"
runner[win32]="wine"
declare -A clap
clap[native]="$root/build/native/clap/Halvenor.clap"
clap[win64]="$root/build/win64/clap/Halvenor.clap"
clap[win32]="$root/build/win32/clap/Halvenor.clap"

missing=0
for b in "${builds[@]}"; do
  for f in "${program[$b]}" "${plugin[$b]}"; do
    if [ ! -f "$f" ]; then echo "plugin-bench.sh: missing $f (build the $b preset)" >&2; missing=1; fi
  done
done
[ "$missing" = 0 ] || exit 1

engine_bench="build/native/bench/halvenor_bench"
if [ "$engine" = 1 ] && [ ! -x "$engine_bench" ]; then
  echo "plugin-bench.sh: no $engine_bench (benchmarks not built); no engine column" >&2
  engine=0
fi
if [ -n "$peer" ] && [ ! -f "$peer" ]; then
  if [ "$peer_asked" = 1 ]; then echo "plugin-bench.sh: no peer file $peer" >&2; exit 1; fi
  echo "plugin-bench.sh: no $peer (scripts/install-deps.sh --bench); no peer column" >&2
  peer=""
fi
members=("${builds[@]}")
[ "$engine" = 1 ] && members+=(engine)
[ -n "$peer" ] && members+=(peer)
if [ "$quick" = 1 ]; then min_time=0.001; reps=1; else min_time=0.1; reps=3; fi

rm -f "$out"/plugin-*.json "$out"/plugin-*.log "$out"/engine-*.json "$out"/engine-*.log
for ((round = 1; round <= rounds; ++round)); do
  for ((k = 0; k < ${#members[@]}; ++k)); do
    b="${members[$(( (k + round - 1) % ${#members[@]} ))]}"
    echo "== round $round/$rounds: $b" >&2
    if [ "$b" = engine ]; then
      # The engine benchmark's cases that match the plug-in table (steady body).
      "$engine_bench" \
        --benchmark_filter='^fast/(float|double)/(44100|96000|192000)/(64|512|4096)/(noise|silence)/steady$' \
        --benchmark_min_time="$min_time" --benchmark_repetitions="$reps" \
        --benchmark_report_aggregates_only=true \
        --benchmark_out="$out/engine-$round.json" --benchmark_out_format=json \
        >"$out/engine-$round.log" 2>&1
    elif [ "$b" = peer ]; then
      "${program[native]}" "${bench_args[@]}" --entry main --label peer \
        --json "$out/plugin-peer-$round.json" "$peer" >"$out/plugin-peer-$round.log"
    else
      clap_args=()
      [ -f "${clap[$b]}" ] && clap_args=(--clap "${clap[$b]}")
      ${runner[$b]} "${program[$b]}" "${bench_args[@]}" "${clap_args[@]}" --json "$out/plugin-$b-$round.json" \
        "${plugin[$b]}" >"$out/plugin-$b-$round.log"
    fi
  done
done

engine_json=()
if [ "$engine" = 1 ]; then
  for ((round = 1; round <= rounds; ++round)); do engine_json+=(--engine "$out/engine-$round.json"); done
fi

python3 "$root/bench/plugin_table.py" "${engine_json[@]}" --summary "$out/summary.json" \
  "$out"/plugin-*.json

# CLAP against VST 2.4 per build: each case's lowest median over the rounds in either format,
# and the ratio of the two.
python3 - "$out"/plugin-*.json <<'PY'
import json, sys, collections
best = collections.defaultdict(dict)  # build -> {(key, format): ns}
for path in sys.argv[1:]:
    d = json.load(open(path))
    for fmt, entries in (("vst2", d.get("process", [])), ("clap", d.get("clap_process", []))):
        for e in entries:
            key = (e["sample"], e["rate"], e["block"], e["signal"])
            cur = best[d["build"]].get((key, fmt))
            best[d["build"]][(key, fmt)] = e["ns_per_frame"] if cur is None else min(cur, e["ns_per_frame"])
for build, cases in sorted(best.items()):
    ratios = sorted(cases[(k, "clap")] / cases[(k, "vst2")] for (k, f) in cases if f == "vst2" and (k, "clap") in cases)
    if ratios:
        mid = ratios[len(ratios) // 2] if len(ratios) % 2 else 0.5 * (ratios[len(ratios) // 2 - 1] + ratios[len(ratios) // 2])
        print("CLAP / VST 2.4 block cost, %s: median %.3f, lowest %.3f, highest %.3f over %d cases"
              % (build, mid, ratios[0], ratios[-1], len(ratios)))
PY
