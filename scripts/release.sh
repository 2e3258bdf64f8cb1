#!/usr/bin/env bash
# Builds the release into dist/: the bundle Halvenor-<version>.zip (the version is the CMake
# project's), the Debian packages (halvenor-{lv2,clap,vst3,vst,render}_<version>_<arch>.deb for
# amd64, arm64 and armhf), the Windows installer Halvenor-<version>-setup.exe and SHA256SUMS
# over the three kinds, and prints the SHA-256 of every file in the bundle.
#   scripts/release.sh
#
# The Debian packages are built the Debian way (dpkg-buildpackage, debian/) and the installer
# with NSIS (packaging/windows/), each from both copies below; both copies must give the same
# bytes.
#
# The bundle holds Halvenor64.dll, Halvenor32.dll, Halvenor.so (x86-64 Linux), the VST 3 bundle
# Halvenor.vst3/ (the binaries of all five builds in their architecture folders), the LV2 bundle
# Halvenor.lv2/ (x86-64 Linux: its library and its two Turtle files), the five Halvenor.clap files
# (in CLAP/linux-x86_64, CLAP/linux-aarch64, CLAP/linux-armhf, CLAP/windows-x86_64 and
# CLAP/windows-i386), the ARM Linux builds' VST 2.4 file and LV2 bundle in linux-aarch64/ and
# linux-armhf/, the user guide and the licence, in a folder Halvenor-<version>/. The plug-in files are built from the last commit (uncommitted changes
# are not part of a release) twice, from two copies of the sources in two differently
# named folders, and must come out byte for byte the same; their time stamps and the folder
# names inside them are checked as well. The bundle's entries have a fixed order, fixed
# permissions and the time of the last commit (SOURCE_DATE_EPOCH), so building the same commit
# again gives the same bundle.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
source scripts/common.sh

must scripts/install-deps.sh

version=$(sed -n 's/^project(Halvenor VERSION \([0-9][0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || die "no project version in CMakeLists.txt"
deb_version=$(dpkg-parsechangelog -l debian/changelog -S Version)
[ "$deb_version" = "$version" ] || die "debian/changelog is at $deb_version, the project at $version"
commit=$(git rev-parse HEAD)
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct HEAD)
export SOURCE_DATE_EPOCH
if [ -n "$(git status --porcelain --untracked-files=no)" ]; then
  echo "note: uncommitted changes are left out; building commit ${commit:0:12}" >&2
fi

name="Halvenor-$version"
work="$root/build/release"
rm -rf "$work"
mkdir -p "$work"

# build COPY: exports the commit into $work/COPY/src and builds the three plug-in files there.
build_copy() {
  local copy=$1 src="$work/$1/src"
  mkdir -p "$src"
  git archive "$commit" | tar -x -C "$src" || die "git archive $commit | tar -x"
  for preset in win64 win32 aarch64 armhf native; do
    echo "== $copy: $preset"
    (cd "$src" && must cmake --preset "$preset" -B "$work/$copy/$preset" \
      -DHALVENOR_BUILD_TESTS=OFF -DHALVENOR_BUILD_TOOLS=OFF -DHALVENOR_BUILD_BENCHMARKS=OFF >/dev/null) ||
      exit 1
    # The build's output is shown only when it fails.
    local log="$work/$copy/$preset.log"
    local targets=(halvenor_vst2 halvenor_vst3 halvenor_clap)
    case $preset in native | aarch64 | armhf) targets+=(halvenor_lv2) ;; esac  # LV2 is Linux only
    if ! cmake --build "$work/$copy/$preset" -j "$build_jobs" --target "${targets[@]}" >"$log" 2>&1; then
      tail -n 40 "$log" >&2
      die "build of $preset in $copy (log: $log)"
    fi
  done
}
# Folder names of different lengths: a path that leaked into a file would change its size.
build_copy first
build_copy second-copy

plugins=(win64/vst2/Halvenor64.dll win32/vst2/Halvenor32.dll native/vst2/Halvenor.so)
# The ARM Linux builds' VST 2.4 files and LV2 bundles share the x86-64 ones' names: each goes
# into a folder of its platform.
arm_builds=(aarch64 armhf)
arm_plugins=(aarch64/vst2/Halvenor.so armhf/vst2/Halvenor.so)
# Each build makes its own part of the VST 3 bundle and, on Linux, its own LV2 bundle.
vst3_parts=(win64/vst3/Halvenor.vst3/Contents/x86_64-win/Halvenor.vst3
            win32/vst3/Halvenor.vst3/Contents/x86-win/Halvenor.vst3
            native/vst3/Halvenor.vst3/Contents/x86_64-linux/Halvenor.so
            aarch64/vst3/Halvenor.vst3/Contents/aarch64-linux/Halvenor.so
            armhf/vst3/Halvenor.vst3/Contents/armv7l-linux/Halvenor.so)
lv2_libraries=(native/lv2/Halvenor.lv2/halvenor.so aarch64/lv2/Halvenor.lv2/halvenor.so
               armhf/lv2/Halvenor.lv2/halvenor.so)
# The CLAP files all have one name: each goes into a folder of its platform.
declare -A clap_folder=([native]=linux-x86_64 [aarch64]=linux-aarch64 [armhf]=linux-armhf
                        [win64]=windows-x86_64 [win32]=windows-i386)
clap_files=(win64/clap/Halvenor.clap win32/clap/Halvenor.clap native/clap/Halvenor.clap
            aarch64/clap/Halvenor.clap armhf/clap/Halvenor.clap)
for plugin in "${plugins[@]}" "${arm_plugins[@]}" "${vst3_parts[@]}" "${lv2_libraries[@]}" "${clap_files[@]}"; do
  case $plugin in
    win64/*) kind=pe tool=x86_64-w64-mingw32-objdump ;;
    win32/*) kind=pe tool=i686-w64-mingw32-objdump ;;
    aarch64/*) kind=elf tool=aarch64-linux-gnu-objdump ;;
    armhf/*) kind=elf tool=arm-linux-gnueabihf-objdump ;;
    *) kind=elf tool=objdump ;;
  esac
  must cmake -DPLUGIN="$work/first/$plugin" -DTWIN="$work/second-copy/$plugin" -DKIND=$kind -DTOOL=$tool \
    "-DPATHS=$root;$work/first;$work/second-copy" \
    -P "$work/first/src/cmake/tests/check_reproducible.cmake" >/dev/null
done
for build in native "${arm_builds[@]}"; do
  for ttl in manifest.ttl halvenor.ttl; do
    cmp -s "$work/first/$build/lv2/Halvenor.lv2/$ttl" "$work/second-copy/$build/lv2/Halvenor.lv2/$ttl" ||
      { echo "the two $build builds wrote different $ttl" >&2; exit 1; }
  done
done
echo "== the two builds are identical"

stage="$work/stage/$name"
mkdir -p "$stage"
for plugin in "${plugins[@]}"; do cp "$work/first/$plugin" "$stage/"; done
for part in "${vst3_parts[@]}"; do
  inside=${part#*/vst3/}
  mkdir -p "$stage/$(dirname "$inside")"
  cp "$work/first/$part" "$stage/$inside"
done
mkdir "$stage/Halvenor.lv2"
cp "$work/first/native/lv2/Halvenor.lv2/"{halvenor.so,manifest.ttl,halvenor.ttl} "$stage/Halvenor.lv2/"
for build in "${arm_builds[@]}"; do
  folder="$stage/linux-$build"
  mkdir -p "$folder/Halvenor.lv2"
  cp "$work/first/$build/vst2/Halvenor.so" "$folder/"
  cp "$work/first/$build/lv2/Halvenor.lv2/"{halvenor.so,manifest.ttl,halvenor.ttl} "$folder/Halvenor.lv2/"
done
for plugin in "${clap_files[@]}"; do
  folder="$stage/CLAP/${clap_folder[${plugin%%/*}]}"
  mkdir -p "$folder"
  cp "$work/first/$plugin" "$folder/"
done
cp "$work/first/src/docs/user-guide.md" "$work/first/src/LICENSE" "$stage/"

mkdir -p dist
zip="dist/$name.zip"
python3 - "$work/stage" "$name" "$zip" "$SOURCE_DATE_EPOCH" <<'PY'
import os, sys, time, zipfile
stage, top, out, epoch = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
# DOS time stamps start in 1980 and are kept in local time; the commit time in UTC is used.
stamp = time.gmtime(max(epoch, 315532800))[:6]
# Every file, those inside the VST 3 and LV2 bundles' folders too, sorted by its path in the bundle.
names = sorted(os.path.relpath(os.path.join(d, f), os.path.join(stage, top))
               for d, _, files in os.walk(os.path.join(stage, top)) for f in files)
tmp = out + ".tmp"
with zipfile.ZipFile(tmp, "w") as z:
    for entry in names:
        info = zipfile.ZipInfo(f"{top}/{entry}", date_time=stamp)
        info.create_system = 3  # Unix, so that the permissions below count
        mode = 0o755 if entry.endswith((".dll", ".so", ".vst3", ".clap")) else 0o644
        info.external_attr = (0o100000 | mode) << 16
        info.compress_type = zipfile.ZIP_DEFLATED
        with open(os.path.join(stage, top, entry), "rb") as f:
            z.writestr(info, f.read(), compresslevel=9)
os.replace(tmp, out)
PY

echo "== $zip (commit ${commit:0:12}, SOURCE_DATE_EPOCH $SOURCE_DATE_EPOCH)"
(cd "$work/stage" && find "$name" -type f | sort | xargs sha256sum)

# The Debian packages of each architecture, from each copy's sources (dpkg-buildpackage writes
# them beside); arm64 and armhf are cross builds (debian/rules picks the preset).
deb_archs=(amd64 arm64 armhf)
debs=()
for copy in first second-copy; do
  for arch in "${deb_archs[@]}"; do
    echo "== $copy: Debian packages ($arch)"
    log="$work/$copy/debian-$arch.log"
    if ! (cd "$work/$copy/src" &&
          DEB_BUILD_OPTIONS="parallel=$build_jobs" dpkg-buildpackage -us -uc -b -a "$arch") >"$log" 2>&1; then
      tail -n 40 "$log" >&2
      die "dpkg-buildpackage -a $arch in $copy (log: $log)"
    fi
  done
done
shopt -s nullglob
for arch in "${deb_archs[@]}"; do
  arch_debs=("$work"/first/*_"$version"_"$arch".deb)
  ((${#arch_debs[@]} == 5)) || die "expected five $arch Debian packages, got ${#arch_debs[@]}"
  for deb in "${arch_debs[@]}"; do
    cmp -s "$deb" "$work/second-copy/$(basename "$deb")" || die "the two builds gave different $(basename "$deb")"
    debs+=("$deb")
  done
done
shopt -u nullglob
# Every package must pass lintian without an error or a warning.
lintian --fail-on error,warning "${debs[@]}" || die "lintian reports errors or warnings on the Debian packages"

# The Windows installer, from each copy's Windows builds.
installer="$name-setup.exe"
for copy in first second-copy; do
  echo "== $copy: Windows installer"
  must "$work/$copy/src/packaging/windows/make-installer.sh" "$work/$copy/$installer" "$version" \
    "$work/$copy/win64" "$work/$copy/win32" >/dev/null
done
cmp -s "$work/first/$installer" "$work/second-copy/$installer" || die "the two builds gave different installers"
echo "== the packages and installers of the two builds are identical"

rm -f dist/*.deb dist/*-setup.exe dist/SHA256SUMS
cp "${debs[@]}" "$work/first/$installer" dist/
(cd dist && sha256sum "$name.zip" "$installer" $(for deb in "${debs[@]}"; do basename "$deb"; done) >SHA256SUMS)
echo "== dist/SHA256SUMS"
cat dist/SHA256SUMS
