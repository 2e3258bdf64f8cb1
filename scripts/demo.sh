#!/usr/bin/env bash
# Builds everything (Linux plug-in and tools, both Windows DLLs) and renders the built-in demo
# through the effect into a WAV file.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
source scripts/common.sh

must scripts/install-deps.sh
build_all "$root"

mkdir -p out
must build/native/tools/render/halvenor-render --demo "$root/out/halvenor-demo.wav"
