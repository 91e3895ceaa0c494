#!/usr/bin/env bash
# Installs the Debian packages on a clean Debian 12 root (debootstrap, minimal
# variant) and runs them there: `velmora-cli --version`, `man
# velmora-cli-rectify`, a synthetic sheet rectified, the desktop program
# started offscreen. Needs root. Only apt inside the root installs what the
# packages name as dependencies; nothing else is added by hand.
#   packaging/try-clean-root.sh ROOT_DIR DEB...
set -euo pipefail
[ $# -ge 2 ] || { echo "usage: $0 ROOT_DIR DEB..." >&2; exit 1; }
ROOT=$1
shift
# The mirror this machine's apt uses.
MIRROR=$(sed -n 's/^URIs: *\([^ ]*\).*/\1/p' /etc/apt/sources.list.d/*.sources 2>/dev/null | head -1)
[ -n "$MIRROR" ] || MIRROR=$(awk '$1 == "deb" { print $2; exit }' /etc/apt/sources.list)
if [ ! -x "$ROOT/usr/bin/apt-get" ]; then
  debootstrap --variant=minbase bookworm "$ROOT" "$MIRROR"
fi
mkdir -p "$ROOT/tmp/debs"
cp "$@" "$ROOT/tmp/debs/"
DEBS=()
for deb in "$@"; do DEBS+=("/tmp/debs/$(basename "$deb")"); done
# ASAN_OPTIONS passes through for packages made from a sanitizer build.
in_root() {
  chroot "$ROOT" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
    ${ASAN_OPTIONS:+ASAN_OPTIONS=$ASAN_OPTIONS} "$@"
}
in_root apt-get update -qq
# man-db only to read the page; the packages bring everything else.
in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends man-db "${DEBS[@]}"
echo "== installed"
in_root dpkg-query -W velmora-cli velmora 2>/dev/null || true
echo "== velmora-cli --version"
in_root velmora-cli --version
echo "== man velmora-cli-rectify"
in_root env MANPAGER=cat COLUMNS=100 man velmora-cli-rectify | head -20
echo "== bash completion"
in_root bash -c 'source /usr/share/bash-completion/completions/velmora-cli && COMP_WORDS=(velmora-cli rec) COMP_CWORD=1 && _velmora_cli && echo "${COMPREPLY[@]}"'
echo "== a synthetic sheet, rectified"
in_root sh -c 'cd /tmp && velmora-cli synth --sheet J50G040040 --dpi 150 --seed 3 -o scan.tif --truth truth.json &&
  velmora-cli rectify scan.tif --sheet J50G040040 --dpi 150 -o rect.tif --points-out points.json --report report.txt --quiet;
  echo "rectify: status $?"; ls -l rect.* points.json report.txt'
if in_root sh -c 'command -v velmora' >/dev/null; then
  echo "== velmora (desktop program, offscreen, 3 s)"
  in_root sh -c 'cd /tmp && QT_QPA_PLATFORM=offscreen timeout 3 velmora scan.tif; s=$?; echo "velmora: status $s (124: still running when stopped)"'
fi
