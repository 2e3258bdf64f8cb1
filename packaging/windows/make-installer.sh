#!/bin/bash
# Builds the Windows installer from the two Windows build folders.
#   packaging/windows/make-installer.sh OUT.exe VERSION WIN64_BUILD WIN32_BUILD
# The installer holds the VST 2.4 DLLs, both Windows parts of the VST 3 bundle and both
# Windows CLAP files, and shows the licence. It carries no time stamp, so the same files
# give the same bytes.
set -euo pipefail
[[ $# -eq 4 ]] || { echo "usage: $0 OUT.exe VERSION WIN64_BUILD WIN32_BUILD" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
out=$(realpath -m "$1") version=$2 win64=$(realpath "$3") win32=$(realpath "$4")
files=("$win64/vst2/Halvenor64.dll" "$win32/vst2/Halvenor32.dll"
       "$win64/vst3/Halvenor.vst3/Contents/x86_64-win/Halvenor.vst3"
       "$win32/vst3/Halvenor.vst3/Contents/x86-win/Halvenor.vst3"
       "$win64/clap/Halvenor.clap" "$win32/clap/Halvenor.clap")
for f in "${files[@]}"; do [[ -f $f ]] || { echo "$0: $f is not built" >&2; exit 1; }; done
makensis -V2 -WX -INPUTCHARSET UTF8 \
  "-DVERSION=$version" "-DOUTFILE=$out" \
  "-DDLL64=${files[0]}" "-DDLL32=${files[1]}" "-DVST3_64=${files[2]}" "-DVST3_32=${files[3]}" \
  "-DCLAP64=${files[4]}" "-DCLAP32=${files[5]}" "-DLICENSE=$here/../../LICENSE" \
  "$here/halvenor.nsi"
