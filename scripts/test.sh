#!/usr/bin/env bash
# Builds all three targets and runs every test: natively, and the Windows builds under wine.
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
source scripts/common.sh

scripts/install-deps.sh || exit 1
prepare_wine
build_all "$root" || exit 1

status=0
for preset in win64 win32 native; do
  echo "== tests: $preset"
  ctest --preset "$preset" || status=1
done
exit $status
