#!/bin/sh
# Installs the build into a temporary prefix and checks that everything a
# desktop needs arrived, and that the pieces name each other correctly.
# Usage: packaging/test-install.sh <build-dir>
set -eu

build=${1:?usage: test-install.sh <build-dir>}
id=de.kaldor.Rurezada
sizes="16 32 48 64 128 256"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
prefix=$tmp/prefix

cmake --install "$build" --prefix "$prefix" >"$tmp/install.log" 2>&1 || {
  cat "$tmp/install.log"; echo "FAIL: cmake --install failed"; exit 1; }

failed=0
fail() { echo "FAIL: $*"; failed=1; }

# Where GNUInstallDirs puts things for this prefix (lib64 and such do not
# matter here: everything we install is in bin and share).
bin=$prefix/bin
share=$prefix/share

[ -x "$bin/rurezada" ] || fail "missing or not executable: bin/rurezada"
desktop=$share/applications/$id.desktop
metainfo=$share/metainfo/$id.metainfo.xml
[ -f "$desktop" ] || fail "missing: share/applications/$id.desktop"
[ -f "$metainfo" ] || fail "missing: share/metainfo/$id.metainfo.xml"
[ -f "$share/icons/hicolor/scalable/apps/rurezada.svg" ] || fail "missing: scalable/apps/rurezada.svg"

# Each PNG must sit in the folder of its real size: width and height are
# the 4-byte big-endian numbers at offsets 16 and 20 of the IHDR chunk.
for n in $sizes; do
  png=$share/icons/hicolor/${n}x${n}/apps/rurezada.png
  if [ ! -f "$png" ]; then
    fail "missing: ${n}x${n}/apps/rurezada.png"
    continue
  fi
  w=$(od -An -tu1 -j16 -N4 "$png" | awk '{ print (($1*256+$2)*256+$3)*256+$4 }')
  h=$(od -An -tu1 -j20 -N4 "$png" | awk '{ print (($1*256+$2)*256+$3)*256+$4 }')
  [ "$w" = "$n" ] && [ "$h" = "$n" ] || fail "${n}x${n}/apps/rurezada.png is ${w}x${h}"
done

# The pieces refer to each other by name.
if [ -f "$desktop" ]; then
  grep -qx 'Exec=rurezada %F' "$desktop" || fail "desktop entry does not start rurezada with the files"
  for type in text/csv text/vcard text/x-vcard; do
    grep -q "^MimeType=.*$type;" "$desktop" || fail "desktop entry does not declare $type"
  done
  grep -qx 'Icon=rurezada' "$desktop" || fail "desktop entry does not name the icon rurezada"
fi
if [ -f "$metainfo" ]; then
  grep -q "<id>$id</id>" "$metainfo" || fail "metainfo id is not $id"
  grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" \
    || fail "metainfo does not launch $id.desktop"
fi

[ "$failed" -eq 0 ] && echo "install into $prefix: complete"
exit "$failed"
