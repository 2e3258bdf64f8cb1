#!/bin/bash
# The Windows installer as an administrator runs it, in a fresh wine prefix:
#   1. a silent install into a VST 2.4 folder outside Program Files puts both DLLs there;
#   2. a silent install over it into the default folder moves them (nothing stays in the old
#      folder) and puts every file where it belongs, the same bytes as the builds' files, and
#      registers the uninstaller;
#   3. the Windows test hosts load the installed files from those folders: the CLAP host
#      renders a WAV file through each installed Halvenor.clap bit-identically to
#      halvenor-render; the VST 2.4 test host, the CLAP host's VST 2.4 run and the VST 3 host
#      run the fixed block plan through the installed DLLs and bundle, with the same samples as
#      the installed CLAP files (and so each other);
#   4. installing again changes no file or registry key;
#   5. a silent uninstall leaves the prefix's files and registry keys as they were before.
#   installer_test.sh WORK WIN64_BUILD WIN32_BUILD NATIVE_BUILD VERSION
set -euo pipefail
[[ $# -eq 5 ]] || { echo "usage: $0 WORK WIN64_BUILD WIN32_BUILD NATIVE_BUILD VERSION" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
work=$(realpath -m "$1") win64=$(realpath "$2") win32=$(realpath "$3") native=$(realpath "$4") version=$5
rm -rf "$work"
mkdir -p "$work"
source "$here/../../scripts/wine-env.sh"
export WINEPREFIX="$work/prefix"
trap 'wineserver -k 2>/dev/null || true' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

installer="$work/Halvenor-$version-setup.exe"
"$here/../../packaging/windows/make-installer.sh" "$installer" "$version" "$win64" "$win32" >/dev/null

wineboot -i >/dev/null 2>&1
wineserver -w
c="$WINEPREFIX/drive_c"
pf="$c/Program Files" pf86="$c/Program Files (x86)"

# The prefix's folders and files (with sizes) and its registry keys. Wine rewrites the
# registry files with new time stamps on every key, so only the keys' names are compared.
snapshot() {
  wineserver -w
  (cd "$c" && find . -path './users/*/Temp' -prune -o -printf '%y %s %p\n' | grep -v '^d [0-9]* \./users/[^/]*/Temp$' | sort)
  # Wine itself adds and drops the network cards' key as it pleases.
  for reg in system.reg user.reg; do
    grep -a '^\[' "$WINEPREFIX/$reg" | sed 's/\] [0-9]*$/]/' | grep -avF 'CurrentVersion\\NetworkCards' |
      sed "s|^|$reg |" | sort
  done
}
same_snapshot() {
  diff "$1" "$2" >"$work/diff.txt" || fail "$3:"$'\n'"$(head -40 "$work/diff.txt")"
}
# run PROGRAM ARGS...: a Windows program, its output kept in host.log for a failure's message.
run() {
  wine "$@" >"$work/host.log" 2>&1 || fail "$* failed: $(tail -3 "$work/host.log")"
  wineserver -w
}
# install FOLDER: a silent install into FOLDER. /D= takes the rest of the command line as it is,
# unquoted even with spaces, so the command line goes through cmd unchanged (wine would quote
# an argument that holds a space).
install() {
  wine cmd /c "$(winepath -w "$installer") /S /D=$1"
  wineserver -w
}

snapshot >"$work/before.txt"

# 1. Into a folder of its own outside Program Files: both DLLs there.
install 'C:\Plugins\VST2'
for f in Halvenor64.dll Halvenor32.dll; do
  [[ -f "$c/Plugins/VST2/$f" ]] || fail "the first install put no $f into C:\\Plugins\\VST2"
done

# 2. Over it, into the default folder.
install 'C:\Program Files\Common Files\VST2'
[[ ! -e "$c/Plugins" ]] || fail "the reinstall left $(cd "$c" && find Plugins | tr '\n' ' ')"
declare -A expected=(
  ["$pf/Common Files/VST3/Halvenor.vst3/Contents/x86_64-win/Halvenor.vst3"]="$win64/vst3/Halvenor.vst3/Contents/x86_64-win/Halvenor.vst3"
  ["$pf/Common Files/VST3/Halvenor.vst3/Contents/x86-win/Halvenor.vst3"]="$win32/vst3/Halvenor.vst3/Contents/x86-win/Halvenor.vst3"
  ["$pf86/Common Files/VST3/Halvenor.vst3/Contents/x86_64-win/Halvenor.vst3"]="$win64/vst3/Halvenor.vst3/Contents/x86_64-win/Halvenor.vst3"
  ["$pf86/Common Files/VST3/Halvenor.vst3/Contents/x86-win/Halvenor.vst3"]="$win32/vst3/Halvenor.vst3/Contents/x86-win/Halvenor.vst3"
  ["$pf/Common Files/CLAP/Halvenor.clap"]="$win64/clap/Halvenor.clap"
  ["$pf86/Common Files/CLAP/Halvenor.clap"]="$win32/clap/Halvenor.clap"
  ["$pf/Common Files/VST2/Halvenor64.dll"]="$win64/vst2/Halvenor64.dll"
  ["$pf86/Common Files/VST2/Halvenor32.dll"]="$win32/vst2/Halvenor32.dll"
)
for installed in "${!expected[@]}"; do
  cmp -s "$installed" "${expected[$installed]}" || fail "${installed#$c/} is missing or not the built file"
done
[[ -f "$pf/Halvenor/uninstall.exe" ]] || fail "no uninstaller in Program Files\\Halvenor"
key='[Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Halvenor]'
wineserver -w
entry=$(KEY=$key awk 'index($0, ENVIRON["KEY"]) == 1 { on = 1; next } /^\[/ { on = 0 } on' "$WINEPREFIX/system.reg")
for value in '"DisplayName"="Halvenor '"$version"'"' '"DisplayVersion"="'"$version"'"' '"Publisher"="Quillmere"' \
             '"UninstallString"="\"C:\\Program Files\\Halvenor\\uninstall.exe\""'; do
  grep -qF "$value" <<<"$entry" || fail "the uninstall entry lacks $value:"$'\n'"$entry"
done
snapshot >"$work/installed.txt"

# 3. The test hosts on the installed files.
clap64='C:\Program Files\Common Files\CLAP\Halvenor.clap'
clap32='C:\Program Files (x86)\Common Files\CLAP\Halvenor.clap'
dll64='C:\Program Files\Common Files\VST2\Halvenor64.dll'
dll32='C:\Program Files (x86)\Common Files\VST2\Halvenor32.dll'
vst3_64='C:\Program Files\Common Files\VST3\Halvenor.vst3'
vst3_32='C:\Program Files (x86)\Common Files\VST3\Halvenor.vst3'
"$native/tests/hosts/halvenor-hostcheck" signal "$work/in.wav" --rate 48000 --frames 96000 --bits float >/dev/null
"$native/tools/render/halvenor-render" "$work/in.wav" "$work/ref.wav" --select 0.9 --reso 0.8 --depth 0.7
"$native/tools/render/halvenor-render" "$work/in.wav" "$work/ref-double.wav" --select 0.9 --reso 0.8 --depth 0.7 --double
same_samples() { python3 "$here/../hosts/same_samples.py" "$1" "$2" || fail "$3"; }
for build in win64 win32; do
  tree=$win64 clap=$clap64 dll=$dll64 bundle=$vst3_64
  [[ $build == win32 ]] && tree=$win32 clap=$clap32 dll=$dll32 bundle=$vst3_32
  clap_host="$tree/tools/clap-host/halvenor-clap-host.exe"
  run "$clap_host" render "$clap" "$work/in.wav" "$work/$build.wav" --select 0.9 --reso 0.8 --depth 0.7 --block 333
  same_samples "$work/$build.wav" "$work/ref.wav" "$build: the installed CLAP file against halvenor-render"
  run "$clap_host" render "$clap" "$work/in.wav" "$work/$build-double.wav" --double --select 0.9 --reso 0.8 --depth 0.7
  same_samples "$work/$build-double.wav" "$work/ref-double.wav" "$build: the installed CLAP file's double path against halvenor-render"
  run "$clap_host" audio "$clap" --raw "$work/$build-clap.raw"
  run "$tree/tools/vst2-host/halvenor-vst2-host.exe" audio "$dll" --raw "$work/$build-vst2.raw"
  run "$clap_host" vst2-audio "$dll" --raw "$work/$build-clap-vst2.raw"
  for raw in vst2 clap-vst2; do
    cmp -s "$work/$build-clap.raw" "$work/$build-$raw.raw" || fail "$build: the installed VST 2.4 file ($raw) differs from the installed CLAP file"
  done
  run "$tree/tools/vst3-host/halvenor-vst3-host.exe" audio "$bundle" --raw "$work/$build-vst3.raw"
  run "$tree/tools/vst3-host/halvenor-vst3-host.exe" audio --vst2 "$dll" --raw "$work/$build-vst3-vst2.raw"
  cmp -s "$work/$build-vst3.raw" "$work/$build-vst3-vst2.raw" || fail "$build: the installed VST 3 bundle differs from the installed VST 2.4 file"
done
cmp -s "$work/win64-clap.raw" "$work/win32-clap.raw" || fail "the installed 64-bit and 32-bit CLAP files differ"

# 4. Again, with the folder the last install registered: nothing changes.
run "$installer" /S
snapshot >"$work/reinstalled.txt"
same_snapshot "$work/installed.txt" "$work/reinstalled.txt" "installing again changed the prefix"

# 5. The uninstaller copies itself to a temporary folder and runs from there: wait for the
# whole wine session.
run "$pf/Halvenor/uninstall.exe" /S
snapshot >"$work/after.txt"
same_snapshot "$work/before.txt" "$work/after.txt" "the uninstall left the prefix changed"
echo "installer: installed, hosts loaded the installed files (bit-identical), reinstalled, uninstalled cleanly"
