#!/bin/sh
# Builds the Debian package with cpack, installs it with apt, starts the
# installed /usr/bin/rurezada under a virtual display, waits for its main
# window, and removes the package again (also when a step fails).
# Usage: packaging/test-deb.sh [build-dir]      (default: <top>/build)
# Needs root and a working apt; otherwise it exits 77, which CTest reports
# as skipped. A rurezada package that is already installed is left alone
# (skipped as well) rather than replaced and then removed.
set -eu

top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
id=de.kaldor.Rurezada
title="Kaldor Vozididozadadirizo"
wait_seconds=60

skip() { echo "SKIPPED: $*"; exit 77; }
fail() { echo "FAIL: $*"; exit 1; }

[ "$(id -u)" -eq 0 ] || skip "installing a package needs root"
for tool in apt-get dpkg dpkg-shlibdeps cpack Xvfb xdotool xprop timeout; do
  command -v "$tool" >/dev/null 2>&1 || skip "$tool not found (scripts/setup.sh installs what is needed)"
done
apt-get check >/dev/null 2>&1 || skip "apt is not usable here (apt-get check failed)"
if dpkg-query -W -f='${Status}' rurezada 2>/dev/null | grep -q 'install ok installed'; then
  skip "a rurezada package is installed already; not replacing it"
fi

tmp=$(mktemp -d)
installed=0
xvfb_pid=
app_pid=
cleanup() {
  status=$?
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  if [ "$installed" -eq 1 ]; then
    echo "removing the package"
    DEBIAN_FRONTEND=noninteractive apt-get remove -y rurezada >"$tmp/remove.log" 2>&1 \
      || { cat "$tmp/remove.log"; echo "FAIL: apt-get remove rurezada"; status=1; }
  fi
  rm -rf "$tmp"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

# 1. Build the package in the build folder, as a user would.
(cd "$build" && cpack -G DEB) >"$tmp/cpack.log" 2>&1 || { cat "$tmp/cpack.log"; fail "cpack -G DEB"; }
deb=$(sed -n 's/^CPack: - package: \(.*\.deb\) generated\.$/\1/p' "$tmp/cpack.log" | tail -n 1)
[ -n "$deb" ] && [ -f "$deb" ] || { cat "$tmp/cpack.log"; fail "cpack named no .deb"; }
case $(basename "$deb") in
  rurezada_*_*.deb) ;;
  *) fail "unexpected package file name $(basename "$deb")" ;;
esac
echo "built $deb"
dpkg-deb -f "$deb" Depends | grep -q 'libwxgtk3\.2' || fail "Depends names no wxWidgets GTK library: $(dpkg-deb -f "$deb" Depends)"
for lib in libcurl4 libssl3 libsecret-1-0; do
  dpkg-deb -f "$deb" Depends | grep -q "$lib" || fail "Depends names no $lib (the sync loads it at run time): $(dpkg-deb -f "$deb" Depends)"
done

# 2. Install it with apt, which also pulls in the dependencies.
installed=1   # from here on, remove whatever got installed
DEBIAN_FRONTEND=noninteractive apt-get install -y "$deb" >"$tmp/install.log" 2>&1 \
  || { cat "$tmp/install.log"; fail "apt-get install $deb"; }
dpkg -s rurezada | grep -qx 'Status: install ok installed' || { dpkg -s rurezada || true; fail "dpkg -s rurezada: not installed"; }
for f in /usr/bin/rurezada /usr/share/applications/$id.desktop /usr/share/metainfo/$id.metainfo.xml \
         /usr/share/icons/hicolor/48x48/apps/rurezada.png /usr/share/icons/hicolor/scalable/apps/rurezada.svg; do
  dpkg -L rurezada | grep -qx "$f" || fail "package does not own $f"
  [ -e "$f" ] || fail "$f missing after install"
done

# 3. Start the installed program on its own display with an empty home.
Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp 3>"$tmp/display" >"$tmp/xvfb.log" 2>&1 &
xvfb_pid=$!
i=0
while [ ! -s "$tmp/display" ]; do
  i=$((i + 1))
  [ "$i" -le 100 ] || { cat "$tmp/xvfb.log"; fail "Xvfb did not start"; }
  kill -0 "$xvfb_pid" 2>/dev/null || { cat "$tmp/xvfb.log"; fail "Xvfb exited"; }
  sleep 0.1
done
DISPLAY=:$(head -n 1 "$tmp/display")
export DISPLAY
mkdir -p "$tmp/home"
env HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/home/.config" XDG_DATA_HOME="$tmp/home/.local/share" \
    XDG_CACHE_HOME="$tmp/home/.cache" /usr/bin/rurezada >"$tmp/app.log" 2>&1 &
app_pid=$!

wid=$(timeout "$wait_seconds" xdotool search --sync --onlyvisible --name "^$title\$" 2>/dev/null | head -n 1) || true
if [ -z "$wid" ]; then
  kill -0 "$app_pid" 2>/dev/null || echo "rurezada exited early"
  cat "$tmp/app.log"
  fail "no window titled \"$title\" within $wait_seconds s"
fi
echo "window $wid: $(xdotool getwindowname "$wid")"
[ "$(xdotool getwindowname "$wid")" = "$title" ] || fail "window title differs"

# The desktop matches the window to its entry by WM_CLASS, and shows the
# icon the program sets.
wmclass=$(sed -n 's/^StartupWMClass=//p' /usr/share/applications/$id.desktop)
if [ -n "$wmclass" ]; then
  xprop -id "$wid" WM_CLASS | grep -q "\"$wmclass\"" \
    || fail "StartupWMClass=$wmclass does not match $(xprop -id "$wid" WM_CLASS)"
fi
icons=$(xprop -id "$wid" _NET_WM_ICON | grep -o 'Icon ([0-9]* x [0-9]*)' | tr '\n' ' ')
for n in 16 32 48; do
  case $icons in
    *"Icon ($n x $n)"*) ;;
    *) fail "window icon lacks ${n}x${n} (has: ${icons:-none})" ;;
  esac
done

kill "$app_pid"
wait "$app_pid" 2>/dev/null || true
app_pid=
echo "PASS: $(basename "$deb") installs, starts with window \"$title\" and icons $icons"
