#!/bin/bash
# Installs the Debian packages the build, the tests and the tools need; only what is missing.
#   scripts/install-deps.sh           build, tests, gallery
#   scripts/install-deps.sh --hosts   also the third-party hosts of tests/hosts/
set -euo pipefail

packages=(
  # body gallery: FFT of the impulse responses, pictures
  libfftw3-dev gnuplot-nox
  libcli11-dev
)
if [[ "${1:-}" == "--hosts" ]]; then
  packages+=(
    # host checks: a headless X server, a Linux workstation host, and the i386 host with its
    # Windows plug-in server (these replace the amd64 lmms if it is installed)
    xvfb ardour lmms:i386 lmms-vst-server:i386
  )
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  if [[ " ${missing[*]} " == *":i386 "* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
  fi
  apt-get update
  DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}"
fi
