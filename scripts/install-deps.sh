#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, skipping those already present.
#   scripts/install-deps.sh           build, tests, body gallery, release (bundle, packages, installer)
#   scripts/install-deps.sh --hosts   also the third-party hosts of tests/hosts/
#   scripts/install-deps.sh --bench   also the peer plug-in bench/plugin-bench.sh times alongside,
#                                     and valgrind for the instruction counts of bench/README.md
# Installing needs root: run it as root, or as a user who may use sudo.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  libgtest-dev googletest libbenchmark-dev
  libsndfile1-dev libcli11-dev
  g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix
  wine wine64 wine32:i386
  libfftw3-dev gnuplot-nox
  clang-14 libclang-rt-14-dev
  lv2-dev liblilv-dev serdi sordi
  python3 flac sox
  debhelper lintian nsis
  git
  g++-aarch64-linux-gnu g++-arm-linux-gnueabihf qemu-user
)
# The ARM Linux builds' libraries for the renderer and the LV2 tests, from Debian's arm64 and
# armhf packages (multiarch: they install beside the amd64 ones).
arm_packages=(libsndfile1-dev:arm64 liblilv-dev:arm64 libsndfile1-dev:armhf liblilv-dev:armhf)
if [ "${1:-}" = "--hosts" ]; then
  # A headless X server, a Linux workstation host, the i386 host with its Windows plug-in
  # server (the i386 packages replace an amd64 lmms), the command-line LV2 hosts, and a
  # studio program whose plug-in scanner lists CLAP files; npm (unless one is on the PATH
  # already) fetches the command-line VST 2.4 host.
  packages+=(xvfb ardour lmms:i386 lmms-vst-server:i386 lilv-utils lv2file lv2proc qtractor)
  # The clean Debian root in which the packages are installed and found (debian-packages.sh).
  packages+=(debootstrap)
  # GNU parallel over ssh (tests/hosts/parallel.sh starts a server of its own on 127.0.0.1).
  packages+=(parallel openssh-server openssh-client rsync)
  command -v npm >/dev/null 2>&1 || packages+=(npm)
fi
if [ "${1:-}" = "--bench" ]; then
  # A Linux VST 2.4 plate reverb: the peer of the side-by-side plug-in benchmark; valgrind for
  # the engine profile's instruction counts.
  packages+=(dragonfly-reverb-vst valgrind)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
arm_missing=()
for p in "${arm_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || arm_missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && [ ${#arm_missing[@]} -eq 0 ] && exit 0

# As root the commands run as they are; otherwise through sudo. sudo resets the environment,
# so the variable that keeps apt-get from asking questions goes through env.
as_root=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null 2>&1; then
    cat >&2 <<MSG
These Debian packages are missing: ${missing[*]} ${arm_missing[*]}
Installing them needs root, and this system has no sudo. Either
  - run $0 as root (for example: su -c '$0${1:+ $1}'), then run your command again; or
  - as root, install sudo and give your user the right to use it
    (apt-get install sudo && adduser $(id -un) sudo), log in again, and run your command again.
MSG
    exit 1
  fi
  as_root=(sudo)
fi
echo "Installing: ${missing[*]} ${arm_missing[*]}"
root_do() {
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive "$@" && return 0
  local status=$?
  echo "could not run as root: $* (exit status $status)" >&2
  exit "$status"
}
# The 32-bit wine needs the i386 architecture; the ARM builds' libraries arm64 and armhf.
for arch in i386 arm64 armhf; do
  if ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
    root_do dpkg --add-architecture "$arch"
  fi
done
root_do apt-get update -q
[ ${#missing[@]} -eq 0 ] || root_do apt-get install -y -q "${missing[@]}"
# The ARM libraries without their recommended packages: those (the foreign pkg-config among
# them) are not needed and would only compete with the amd64 ones.
[ ${#arm_missing[@]} -eq 0 ] || root_do apt-get install -y -q --no-install-recommends "${arm_missing[@]}"
