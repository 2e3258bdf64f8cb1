#!/bin/bash
# The arm64 and armhf Debian packages in their installed layout, run through qemu-user without
# an ARM system: for each architecture, its packages and Debian's lilv-utils of it (fetched with
# apt-get download, nothing installed) are unpacked with dpkg-deb -x into one folder, which qemu
# takes as the programs' root (-L): a program's /usr/lib/lv2 is the packages' folder, and what
# the folder lacks (the C library, the other libraries) comes from the cross sysroot and the
# installed multiarch libraries of that architecture. Per architecture ARCH:
#   debian-ARCH-layout    the five packages; every program and library in them is a file of
#       ARCH; the VST 3 bundle holds that architecture's folder only; the renderer has its manual
#   debian-ARCH-lv2ls     lv2ls, with no LV2_PATH set, lists the plug-in from /usr/lib/lv2 only
#   debian-ARCH-lv2apply  lv2apply renders the test signal through the installed bundle (found
#       on the default path), bit for bit the x86-64 halvenor-render's output
#   debian-ARCH-render    the packaged halvenor-render renders the same, bit for bit
#   tests/hosts/debian-arm.sh BUILD_ROOT DEB...   (the arm64 and armhf ones are taken, so
#                                                 dist/*.deb will do)
# Needs the native build (halvenor-render, halvenor-hostcheck); not part of CI.
source "$(dirname "$0")/lib.sh"
init_hosts "${1:?usage: $0 BUILD_ROOT DEB...}"
shift
uri=urn:quillmere:halvenor
params=(0.62 0.9 0.75)
glibc_seeds=(--seed-left 2490677913 --seed-right 3448036410)
# Per architecture: the emulator, the cross sysroot, the ELF e_machine byte (at offset 18) and
# the VST 3 bundle's folder.
declare -A qemu=([arm64]=qemu-aarch64 [armhf]=qemu-arm)
declare -A sysroot=([arm64]=/usr/aarch64-linux-gnu [armhf]=/usr/arm-linux-gnueabihf)
declare -A machine=([arm64]=b7 [armhf]=28)
declare -A vst3_folder=([arm64]=aarch64-linux [armhf]=armv7l-linux)

"$hostcheck" signal "$WORK/in.wav" --rate 48000 --frames 96000 --bits float >/dev/null ||
  { echo "no test signal" >&2; exit 2; }
check_begin debian-arm-reference
render_reference "$WORK/in.wav" "$WORK/ref.wav" "${params[@]}" "${glibc_seeds[@]}" || { finish; exit; }

# in_root PROGRAM ARG...: runs the root's PROGRAM under the architecture's emulator with no
# plug-in path set and a HOME of its own. The sysroot's C library comes first, beside the
# sysroot's loader.
in_root() {
  local program=$1
  shift
  run_limited 300 env -u LV2_PATH HOME="$WORK/home" "${qemu[$arch]}" -L "$root" \
    -E LD_LIBRARY_PATH="${sysroot[$arch]}/lib" "$root$program" "$@"
}

# compare_with_reference OUT: passes or fails the check on OUT against the reference, bit for bit.
compare_with_reference() {
  local result
  if result=$("$hostcheck" compare "$1" "$WORK/ref.wav" --lsb-bits 0 --tolerance 0 2>&1); then
    pass "48000 Hz, bit for bit: $result"
  else
    fail "$result"
  fi
}

# A 32-bit program's readdir fails (EOVERFLOW) on a folder whose entries' offsets need 64 bits,
# as ext4's hashed offsets do for a 64-bit kernel's caller, which the emulated program is: the
# armhf lv2ls would see an empty /usr/lib/lv2. On a 32-bit system the kernel hands out 32-bit
# offsets. So the armhf root goes on a tmpfs, whose offsets are small counts.
declare -A root_base=([arm64]="" [armhf]=/dev/shm)
shm_roots=()
[[ -n "${HOSTS_KEEP:-}" ]] || trap 'rm -rf "$WORK" "${shm_roots[@]}"' EXIT

# check_arch: the four checks of $arch on the packages $debs.
check_arch() {
  root="$WORK/$arch/root"
  if [[ -n "${root_base[$arch]}" && -d "${root_base[$arch]}" ]]; then
    root=$(mktemp -d "${root_base[$arch]}/halvenor-$arch-root.XXXXXX") || exit 2
    shm_roots+=("$root")
  fi
  mkdir -p "$WORK/$arch"
  check_begin "debian-$arch-layout"
  if ((${#debs[@]} == 0)); then
    skip "no $arch packages given (scripts/release.sh, then dist/*.deb)"; return
  elif ! command -v "${qemu[$arch]}" >/dev/null || [[ ! -d ${sysroot[$arch]}/lib ]]; then
    skip "${qemu[$arch]} or ${sysroot[$arch]} is missing (scripts/install-deps.sh)"; return
  fi
  debian_lilv_utils "$arch" || return
  mkdir -p "$root" "$WORK/home"
  local deb
  for deb in "${debs[@]}" "$lilv_utils"/debs/*.deb; do
    dpkg-deb -x "$deb" "$root" || { fail "dpkg-deb -x $deb"; return; }
  done
  # The programs' loader (/lib/ld-linux-*.so.*) is the sysroot's. An empty /usr/local/lib/lv2
  # keeps the build machine's one out of the default path.
  ln -s "${sysroot[$arch]}/lib" "$root/lib"
  mkdir -p "$root/usr/local/lib/lv2"
  local packages problems=() elf_files=0 file folders
  packages=$(for deb in "${debs[@]}"; do dpkg-deb -f "$deb" Package; done | sort | tr '\n' ' ')
  [[ "$packages" == "halvenor-clap halvenor-lv2 halvenor-render halvenor-vst halvenor-vst3 " ]] ||
    problems+=("packages: $packages")
  while IFS= read -r file; do
    [[ "$(od -An -tx1 -N4 "$file" | tr -d ' ')" == 7f454c46 ]] || continue
    elf_files=$((elf_files + 1))
    [[ "$(od -An -tx1 -j18 -N1 "$file" | tr -d ' ')" == "${machine[$arch]}" ]] || problems+=("not $arch: ${file#"$root"}")
  done < <(for deb in "${debs[@]}"; do dpkg-deb -c "$deb"; done | awk '$1 ~ /^-/ { print $6 }' | sed "s|^\./|$root/|")
  ((elf_files == 5)) || problems+=("$elf_files ELF files, not 5")
  folders=$(ls "$root/usr/lib/vst3/Halvenor.vst3/Contents" 2>/dev/null | tr '\n' ' ')
  [[ "$folders" == "${vst3_folder[$arch]} " ]] || problems+=("VST 3 bundle folders: $folders")
  [[ -f "$root/usr/share/man/man1/halvenor-render.1.gz" ]] || problems+=("no manual")
  if ((${#problems[@]} == 0)); then
    pass "$packages: $elf_files $arch files, VST 3 folder $folders"
  else
    fail "${problems[*]}"
  fi

  check_begin "debian-$arch-lv2ls"
  local listing
  listing=$(in_root /usr/bin/lv2ls 2>&1)
  if [[ "$listing" == "$uri" ]]; then pass "lv2ls lists $uri only"; else fail "lv2ls: $(head -5 <<<"$listing" | tr '\n' ' ')"; fi

  check_begin "debian-$arch-lv2apply"
  if ! in_root /usr/bin/lv2apply -i "$WORK/in.wav" -o "$WORK/$arch/lv2apply.wav" \
      -c select "${params[0]}" -c reso "${params[1]}" -c depth "${params[2]}" $uri >"$WORK/$arch/lv2apply.log" 2>&1 ||
      [[ ! -s "$WORK/$arch/lv2apply.wav" ]]; then
    fail "lv2apply failed: $(tail -2 "$WORK/$arch/lv2apply.log" | tr '\n' ' ')"
  else
    compare_with_reference "$WORK/$arch/lv2apply.wav"
  fi

  check_begin "debian-$arch-render"
  if ! in_root /usr/bin/halvenor-render "$WORK/in.wav" "$WORK/$arch/render.wav" --select "${params[0]}" \
      --reso "${params[1]}" --depth "${params[2]}" "${glibc_seeds[@]}" >"$WORK/$arch/render.log" 2>&1; then
    fail "halvenor-render failed: $(tail -2 "$WORK/$arch/render.log" | tr '\n' ' ')"
  else
    compare_with_reference "$WORK/$arch/render.wav"
  fi
}

for arch in arm64 armhf; do
  debs=()
  for deb in "$@"; do
    [[ "$(dpkg-deb -f "$deb" Architecture 2>/dev/null)" == "$arch" ]] && debs+=("$(realpath "$deb")")
  done
  check_arch
done

finish
