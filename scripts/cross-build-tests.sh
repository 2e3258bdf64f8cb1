#!/usr/bin/env bash
# Builds the two Windows presets, then the native one pointing at them, and runs every test
# suite; the native run includes the cross-build identity tests (label cross_build).
set -euo pipefail
cd "$(dirname "$0")/.."
export WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
for preset in win64 win32; do
  cmake --preset "$preset"
  cmake --build --preset "$preset" -j6
done
cmake --preset native -DHALVENOR_WIN64_BUILD_DIR="$PWD/build/win64" -DHALVENOR_WIN32_BUILD_DIR="$PWD/build/win32"
cmake --build --preset native -j6
for preset in win64 win32 native; do
  ctest --preset "$preset"
done
