#!/bin/bash
# The Debian packages as a user installs them, in a clean Debian 12 root made with debootstrap
# (not on the build machine): dpkg -i installs the five packages of this machine's
# architecture; with no plug-in path set, lv2ls lists the LV2 bundle, the studio program's
# scanner (qtractor_plugin_scan) lists the CLAP file it finds in /usr/lib/clap, and the
# workstation's scanners index the VST 3 bundle and the VST 2.4 file they find in its default
# VST 3 folders and in its default Linux VST path (which the workstation itself reports);
# halvenor-render runs and has its manual. Then apt-get purges the packages and the root's
# files must be the ones it had before.
#   tests/hosts/debian-packages.sh BUILD_ROOT DEB...
# The root is kept under BUILD_ROOT/hosts-cache (the base system and the hosts' packages,
# fetched once from the first Debian archive in this machine's apt sources); each run works in
# a fresh copy of it. Needs root and debootstrap; not part of CI.
source "$(dirname "$0")/lib.sh"
BUILD_ROOT=$(cd "${1:?usage: $0 BUILD_ROOT DEB...}" && pwd) || exit 2
shift
(($# > 0)) || { echo "usage: $0 BUILD_ROOT DEB..." >&2; exit 2; }
# The root is of this machine's architecture: the packages of the others (dist/ holds arm64
# and armhf ones too) are left out.
arch=$(dpkg --print-architecture)
debs=()
for deb in "$@"; do
  [[ "$(dpkg-deb -f "$deb" Architecture 2>/dev/null)" == "$arch" ]] && debs+=("$(realpath "$deb")")
done
CACHE="$BUILD_ROOT/hosts-cache"
passed=0 failed=0 skipped=0
check_begin debian-packages
if (($(id -u) != 0)); then skip "needs root (chroot, dpkg)"; finish; exit; fi
((${#debs[@]} > 0)) || { fail "no $arch packages among $*"; finish; exit; }
need_packages debootstrap || { fail "debootstrap is not installed"; finish; exit; }

# The first Debian archive of the apt sources (deb822 or one-line form).
debian_mirror() {
  local f
  for f in /etc/apt/sources.list.d/*.sources; do
    [[ -f $f ]] && awk '/^URIs:/ { uri = $2 } /^Suites:/ && uri != "" && / bookworm( |$)/ { print uri; exit }' "$f"
  done
  grep -hE '^deb ' /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
    awk '/ bookworm / { for (i = 2; i <= NF; i++) if ($i ~ /^https?:/) { print $i; exit } }'
}

hosts_root="$CACHE/bookworm-hosts"
if [[ ! -x "$hosts_root/usr/bin/lv2ls" ]]; then
  mirror=$(debian_mirror | head -1)
  [[ -n "$mirror" ]] || { fail "no Debian 12 archive in the apt sources"; finish; exit; }
  rm -rf "$hosts_root.new"
  echo "making the clean root (debootstrap bookworm, then the hosts' packages)" >&2
  debootstrap --variant=minbase bookworm "$hosts_root.new" "$mirror" >"$CACHE/debootstrap.log" 2>&1 ||
    { fail "debootstrap failed (see $CACHE/debootstrap.log)"; finish; exit; }
  mount -t proc proc "$hosts_root.new/proc"
  chroot "$hosts_root.new" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
    lilv-utils qtractor ardour >>"$CACHE/debootstrap.log" 2>&1
  rc=$?
  umount "$hosts_root.new/proc"
  ((rc == 0)) || { fail "the hosts' packages did not install (see $CACHE/debootstrap.log)"; finish; exit; }
  mv "$hosts_root.new" "$hosts_root"
fi

WORK=$(mktemp -d "$CACHE/run.XXXXXX")
root="$WORK/root"
cleanup() {
  mountpoint -q "$root/proc" && umount "$root/proc"
  [[ -n "${HOSTS_KEEP:-}" ]] || rm -rf "$WORK"
}
trap cleanup EXIT
cp -a "$hosts_root" "$root"
mount -t proc proc "$root/proc"
# in_root COMMAND...: runs in the root with a bare environment, so that no plug-in path is set.
bare=(chroot "$root" env -i HOME=/tmp/home PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8)
in_root() { "${bare[@]}" "$@"; }

# The packages' dependencies come from the archive before the "before" list is taken, so that
# dpkg -i has them and the purge leaves them as they were.
deps=$(for deb in "${debs[@]}"; do dpkg-deb -f "$deb" Depends; done | tr ',' '\n' |
       sed 's/(.*)//; s/|.*//; s/ //g' | grep -v '^$' | sort -u)
in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $deps >"$WORK/deps.log" 2>&1 ||
  { fail "the dependencies did not install: $(tail -2 "$WORK/deps.log")"; finish; exit; }

# Every path of the root but the kernel's, the temporary and apt's and dpkg's own books.
file_list() {
  (cd "$root" && find . -xdev \( -path ./proc -o -path ./tmp -o -path ./var/cache -o -path ./var/log \) -prune \
     -o -printf '%y %m %p\n' | sort)
}
file_list >"$WORK/before.txt"

mkdir -p "$root/tmp/debs" "$root/tmp/home"
cp "${debs[@]}" "$root/tmp/debs/"
if ! in_root sh -c 'dpkg -i /tmp/debs/*.deb' >"$WORK/dpkg.log" 2>&1; then
  fail "dpkg -i failed: $(tail -3 "$WORK/dpkg.log" | tr '\n' ' ')"; finish; exit
fi
pass "dpkg -i $(cd "$root/tmp/debs" && ls | tr '\n' ' ')"

check_begin debian-lv2ls
if in_root lv2ls 2>&1 | grep -qx 'urn:quillmere:halvenor'; then pass "lv2ls lists urn:quillmere:halvenor"; else fail "lv2ls does not list it"; fi

# Finds FILE NAMEs in the folders listed (colon-separated), as a host's scan walks them.
find_in() {
  local IFS=: dir
  for dir in $1; do [[ -d "$root$dir" ]] && (cd "$root" && find ".$dir" -name "$2" | sed 's|^\.||'); done
}

check_begin debian-qtractor-clap
found=$(find_in /usr/local/lib/clap:/usr/lib/clap 'Halvenor.clap')
listing=$(for f in $found; do echo "CLAP:$f"; done |
  run_limited 60 "${bare[@]}" QT_QPA_PLATFORM=offscreen /usr/lib/x86_64-linux-gnu/qtractor/qtractor_plugin_scan 2>/dev/null | grep '^CLAP|')
if [[ "$listing" == "CLAP|Halvenor|2:2|0:0|3:0|"*"|/usr/lib/clap/Halvenor.clap|"* ]]; then
  pass "$(cut -d'|' -f1-7 <<<"$listing")"
else
  fail "found '$found', listing '$listing'"
fi

libdir=$(cd "$root" && ls -d usr/lib/ardour[0-9]* | sort -V | tail -1)
lua_tool=$(cd "$root" && ls usr/bin/ardour*-lua | sort -V | tail -1)
check_begin debian-ardour-vst3
found=$(find_in /usr/local/lib/vst3:/usr/lib/vst3 'Halvenor.vst3')
out=$(run_limited 60 "${bare[@]}" LD_LIBRARY_PATH="/$libdir" "/$libdir/ardour-vst3-scanner" -f $found 2>&1)
if [[ -n "$found" ]] && grep -q "Found Plugin: Halvenor" <<<"$out"; then pass "$found: $(grep 'Found Plugin' <<<"$out")"; else fail "found '$found': $out"; fi

check_begin debian-ardour-lxvst
echo 'print(ARDOUR.config():get_plugin_path_lxvst())' >"$root/tmp/path.lua"
path=$(run_limited 120 "${bare[@]}" "/$lua_tool" /tmp/path.lua 2>/dev/null | grep '^/' | tail -1)
found=$(find_in "$path" 'Halvenor.so')
out=$(run_limited 60 "${bare[@]}" LD_LIBRARY_PATH="/$libdir" "/$libdir/ardour-vst-scanner" -f $found 2>&1)
if [[ -n "$found" ]] && grep -q "Found Plugin: .* Halvenor" <<<"$out"; then
  pass "$found (default path $path): $(grep 'Found Plugin' <<<"$out")"
else
  fail "found '$found' in '$path': $out"
fi

check_begin debian-render
if in_root halvenor-render --demo /tmp/demo.wav >/dev/null 2>&1 && [[ -s "$root/tmp/demo.wav" ]] &&
   in_root test -f /usr/share/man/man1/halvenor-render.1.gz; then
  pass "halvenor-render --demo wrote its file; the manual is installed"
else
  fail "halvenor-render did not run or has no manual"
fi

check_begin debian-purge
packages=$(for deb in "${debs[@]}"; do dpkg-deb -f "$deb" Package; done)
in_root env DEBIAN_FRONTEND=noninteractive apt-get remove --purge -y -q $packages >"$WORK/purge.log" 2>&1 ||
  { fail "apt-get remove failed: $(tail -2 "$WORK/purge.log")"; finish; exit; }
file_list >"$WORK/after.txt"
if diff "$WORK/before.txt" "$WORK/after.txt" >"$WORK/diff.txt"; then
  pass "apt-get remove --purge $(echo $packages): the root's files are as before"
else
  fail "left behind: $(head -20 "$WORK/diff.txt" | tr '\n' ' ')"
fi
finish
