#!/usr/bin/env bash
# Times halvenor-render over one batch of files with --jobs 1 and with --jobs at the number of
# processors, side by side in one run, and prints the speed-up against the processor count.
# The files lie on a tmpfs (/dev/shm by default), so the figure is the processors' and not the
# disk's; the outputs of the two runs are compared byte for byte.
#
#   bench/render-bench.sh [--files N] [--seconds S] [--rounds R] [--jobs N] [--dir DIR]
#                         [--quick] [--renderer PATH] [-- RENDER_ARGS...]
#
#   --files N     inputs in the batch (default 200)
#   --seconds S   length of each input (default 10), stereo 48 kHz 24-bit WAV
#   --rounds R    runs of each job count, alternating (default 3); each figure is the fastest
#   --jobs N      the parallel run's job count (default: the processors this process may use)
#   --dir DIR     where the inputs and outputs go (default: a new folder in /dev/shm, else
#                 the system's temporary folder); removed at the end
#   --quick       4 files of 0.2 s, one round: only checks that the run works
#   --renderer P  the halvenor-render to time (default build/native/tools/render/halvenor-render)
#   RENDER_ARGS   passed to every run, e.g. --format flac --bits 16
#
# Needs sox (scripts/install-deps.sh installs it) for the inputs.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

files=200
seconds=10
rounds=3
jobs=$(nproc)
dir=""
renderer="$root/build/native/tools/render/halvenor-render"
render_args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --files) files=$2; shift 2 ;;
    --seconds) seconds=$2; shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --dir) dir=$2; shift 2 ;;
    --quick) files=4; seconds=0.2; rounds=1; shift ;;
    --renderer) renderer=$2; shift 2 ;;
    --) shift; render_args=("$@"); break ;;
    *) echo "render-bench.sh: unknown argument '$1'" >&2; exit 2 ;;
  esac
done
[ -x "$renderer" ] || { echo "render-bench.sh: no renderer at $renderer; build the native preset" >&2; exit 2; }
command -v sox >/dev/null || { echo "render-bench.sh: sox is missing (scripts/install-deps.sh)" >&2; exit 2; }

if [ -z "$dir" ]; then
  base=/dev/shm
  [ -d "$base" ] && [ -w "$base" ] || base=${TMPDIR:-/tmp}
  dir=$(mktemp -d "$base/halvenor-render-bench.XXXXXX")
else
  mkdir -p "$dir"
  dir=$(mktemp -d "$dir/halvenor-render-bench.XXXXXX")
fi
trap 'rm -rf "$dir"' EXIT

# Eight different signals, each given to a share of the inputs.
mkdir "$dir/in"
for k in 0 1 2 3 4 5 6 7; do
  sox -R -n -r 48000 -c 2 -b 24 "$dir/signal$k.wav" synth "$seconds" pinknoise brownnoise \
    tremolo $((k + 2)) 60 gain -6 2>/dev/null
done
inputs=()
for ((i = 0; i < files; i++)); do
  name=$(printf '%s/in/take%04d.wav' "$dir" "$i")
  cp "$dir/signal$((i % 8)).wav" "$name"
  inputs+=("$name")
done
audio=$(awk -v f="$files" -v s="$seconds" 'BEGIN { print f * s }')

# One run: the best wall-clock time over the rounds goes into best_<jobs>.
declare -A best
run() {
  local n=$1 out="$dir/out$1" start end
  rm -rf "$out"
  start=$(date +%s.%N)
  "$renderer" --jobs "$n" "${render_args[@]}" --out-dir "$out" "${inputs[@]}"
  end=$(date +%s.%N)
  local t
  t=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')
  if [ -z "${best[$n]:-}" ] || awk -v t="$t" -v b="${best[$n]}" 'BEGIN { exit !(t < b) }'; then best[$n]=$t; fi
  echo "  round $2, --jobs $n: $t s"
}
echo "halvenor-render: $files files of $seconds s (stereo 48 kHz 24-bit WAV) in $dir"
echo "processors this process may use: $(nproc), load before: $(cut -d' ' -f1-3 /proc/loadavg)"
for ((r = 1; r <= rounds; r++)); do
  if ((r % 2)); then run 1 "$r"; run "$jobs" "$r"; else run "$jobs" "$r"; run 1 "$r"; fi
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
if ! diff -r "$dir/out1" "$dir/out$jobs" >/dev/null; then
  echo "render-bench.sh: the outputs of --jobs 1 and --jobs $jobs differ" >&2
  exit 1
fi
awk -v t1="${best[1]}" -v tn="${best[$jobs]}" -v n="$jobs" -v a="$audio" -v f="$files" 'BEGIN {
  printf "%-10s %10s %10s %12s\n", "jobs", "seconds", "files/s", "x real time"
  printf "%-10s %10.2f %10.1f %12.0f\n", 1, t1, f / t1, a / t1
  printf "%-10s %10.2f %10.1f %12.0f\n", n, tn, f / tn, a / tn
  s = t1 / tn
  printf "speed-up %.2f with %d jobs: %.2f x the job count; outputs identical\n", s, n, s / n
}'
