#!/usr/bin/env bash
# Installs what is missing for building, running and testing Rurezada on
# Debian 12, configures the build folder and builds. Quick when everything
# is already in place. Usage: scripts/setup.sh [build-dir]
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$top/build"}

packages=(
  g++ cmake make pkgconf libwxgtk3.2-dev libgtest-dev libbenchmark-dev
  xvfb xauth xdotool x11-utils imagemagick xclip locales
  libxtst-dev   # benchmark: input sent to the window while the sync runs
  dbus dbus-x11 at-spi2-core python3 python3-pyatspi
  desktop-file-utils appstream dpkg-dev file
  python3-vobject
  wx3.2-i18n    # the toolkit's own texts in the desktop's language
  libcairo2-dev fonts-dejavu-core        # printing: PDF surface, a sans font with Greek
  poppler-utils                         # tests: pdfinfo, pdftotext, pdftoppm
  libcurl4-openssl-dev libssl-dev libexpat1-dev libsecret-1-dev   # sync with a contacts server
  radicale eatmydata openssl gnome-keyring libsecret-tools   # its tests: server, certificate, secret store
  clang-14 libclang-rt-14-dev llvm-14   # sanitizers, libFuzzer, symbolizer
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  "${sudo_cmd[@]}" apt-get update
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y "${missing[@]}"
fi

# The tests run under a German UTF-8 locale as well as under C.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  "${sudo_cmd[@]}" sed -i 's/^# *\(de_DE.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' | "${sudo_cmd[@]}" tee -a /etc/locale.gen >/dev/null
  "${sudo_cmd[@]}" locale-gen
fi

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$build" -j"$(nproc)"
