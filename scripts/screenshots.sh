#!/usr/bin/env bash
# Sets up what is missing, builds, and takes screenshots of the main window
# and every dialog (with the sample addresses, in a temporary HOME shown as
# /home/anna) in three looks: GTK's light Adwaita theme (main.png, ...), its
# dark variant (main-dark.png, ...) and the light theme at GDK_SCALE=2
# (main-scale2.png, ...). For each picture it reports controls that cut off
# their text or overlap, and texts on the program's own backgrounds with
# less than 4.5:1 contrast. Without a display they are taken under a
# virtual X server.
#
# Usage: scripts/screenshots.sh [--update-readme] [OUTDIR]
#   OUTDIR            where the PNGs go (default: build/screenshots)
#   --update-readme   also copy main.png, menu-datei.png, print.png, the
#                     label page (labels.png, from labels.pdf), the letter
#                     (letter.png, from letter.pdf), main-search.png
#                     merge.png and main-sync.png to docs/ for the README
# BUILD_DIR chooses another build folder (default: build).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-"$top/build"}

update_readme=0
out=""
for arg in "$@"; do
  case "$arg" in
    --update-readme) update_readme=1 ;;
    -h|--help) sed -n '2,15p' "$0"; exit 0 ;;
    -*) echo "unknown option: $arg" >&2; exit 2 ;;
    *) out=$arg ;;
  esac
done
out=${out:-"$build/screenshots"}

"$top/scripts/setup.sh" "$build"
cmake --build "$build" --target rz_screenshots

status=0
for look in light dark scale2; do
  echo "== $look"
  shots=("$build/tests/shots/rz_screenshots" "$out" "$look")
  if [ -z "${DISPLAY:-}" ]; then
    # Large enough for the main window at twice the size.
    xvfb-run -a -s "-screen 0 3200x2400x24" "${shots[@]}" || status=1
  else
    "${shots[@]}" || status=1
  fi
done

# The top of the first label page, at 100 dpi.
if [ -f "$out/labels.pdf" ]; then
  pdftoppm -png -r 100 -f 1 -l 1 -H 480 -singlefile "$out/labels.pdf" "$out/labels" || status=1
fi
# The first page of a letter, whole, at 60 dpi.
if [ -f "$out/letter.pdf" ]; then
  pdftoppm -png -r 60 -f 1 -l 1 -singlefile "$out/letter.pdf" "$out/letter" || status=1
fi

if [ "$update_readme" -eq 1 ]; then
  cp "$out/main.png" "$top/docs/screenshot-main.png"
  cp "$out/menu-datei.png" "$top/docs/screenshot-menu-datei.png"
  cp "$out/print.png" "$top/docs/screenshot-print.png"
  cp "$out/labels.png" "$top/docs/labels-page.png"
  cp "$out/letter.png" "$top/docs/letter-page.png"
  cp "$out/main-search.png" "$top/docs/screenshot-search.png"
  cp "$out/merge.png" "$top/docs/screenshot-merge.png"
  cp "$out/main-sync.png" "$top/docs/screenshot-sync.png"
  cp "$out/main-1024x600.png" "$top/docs/screenshot-1024x600.png"
  echo "docs/: screenshot-main, -menu-datei, -print, -search, -merge, -sync, -1024x600, labels-page and letter-page updated"
fi
echo "screenshots in $out"
exit "$status"
