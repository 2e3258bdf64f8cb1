#!/bin/bash
# The aarch64 LV2 bundle in Debian's own arm64 LV2 host, run through qemu-user:
#   lv2-arm64-lv2apply  lv2apply from Debian's arm64 lilv-utils (its package fetched with
#       apt-get download and unpacked into the cache; nothing arm64 of it is installed; its
#       libraries are the arm64 ones scripts/install-deps.sh installs) renders the test signal
#       through build/aarch64's Halvenor.lv2 with the three controls set on its command line,
#       compared bit for bit with the x86-64 halvenor-render: its one instance draws the C
#       library's first two rand values, the same on every architecture
#   tests/hosts/lv2-arm64.sh BUILD_ROOT     (HALVENOR_LV2_AARCH64 overrides the bundle)
source "$(dirname "$0")/lib.sh"
init_hosts "$@"

bundle=${HALVENOR_LV2_AARCH64:-$(find "$BUILD_ROOT/aarch64" -type d -name Halvenor.lv2 2>/dev/null | grep -v '/CMakeFiles/' | head -1)}
uri=urn:quillmere:halvenor
params=(0.62 0.9 0.75)
glibc_seeds=(--seed-left 2490677913 --seed-right 3448036410)
sysroot=/usr/aarch64-linux-gnu

check_begin lv2-arm64-lv2apply
if [[ -z "$bundle" ]]; then
  skip "the aarch64 Halvenor.lv2 is not built (cmake --build --preset aarch64)"
elif ! command -v qemu-aarch64 >/dev/null || [[ ! -d $sysroot ]]; then
  skip "qemu-aarch64 or the aarch64 sysroot is missing (scripts/install-deps.sh)"
elif [[ "$(od -An -tx1 -j18 -N1 "$bundle/halvenor.so" | tr -d ' ')" != b7 ]]; then
  fail "$bundle/halvenor.so is not an aarch64 file"
elif debian_lilv_utils arm64; then
  lv2apply="$lilv_utils/usr/bin/lv2apply"
  dir="$WORK/arm64-lv2apply"
  mkdir -p "$dir/lv2"
  cp -r "$bundle" "$dir/lv2/"
  "$hostcheck" signal "$dir/in.wav" --rate 48000 --frames 96000 --bits float || fail "no test signal"
  # The sysroot's C library first, beside the sysroot's loader; the other libraries are the
  # installed arm64 ones and those of the unpacked package.
  if ! LV2_PATH="$dir/lv2" run_limited 300 qemu-aarch64 -L $sysroot \
      -E LD_LIBRARY_PATH=$sysroot/lib:$lilv_utils/usr/lib/aarch64-linux-gnu \
      "$lv2apply" -i "$dir/in.wav" -o "$dir/out.wav" \
      -c select "${params[0]}" -c reso "${params[1]}" -c depth "${params[2]}" $uri >"$dir/host.log" 2>&1 ||
      [[ ! -s "$dir/out.wav" ]]; then
    fail "the host failed: $(tail -2 "$dir/host.log" | tr '\n' ' ')"
  elif render_reference "$dir/in.wav" "$dir/ref.wav" "${params[@]}" "${glibc_seeds[@]}"; then
    if result=$("$hostcheck" compare "$dir/out.wav" "$dir/ref.wav" --lsb-bits 0 --tolerance 0 2>&1); then
      pass "48000 Hz, aarch64 under qemu-user, bit for bit: $result"
    else
      fail "$result"
    fi
  fi
fi

finish
