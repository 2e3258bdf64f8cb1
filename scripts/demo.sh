#!/usr/bin/env bash
# Builds everything (the three targets: the plug-in files of every format, the tools and the
# tests) and renders the built-in demo through the effect into a WAV file.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
source scripts/common.sh

must scripts/install-deps.sh
build_all "$root"

mkdir -p out
must build/native/tools/render/halvenor-render --demo "$root/out/halvenor-demo.wav"
