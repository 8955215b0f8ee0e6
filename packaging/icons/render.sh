#!/bin/sh
# Renders the application icon's PNGs from rurezada.svg. The PNGs are
# committed, so a build never needs this; run it after changing the SVG.
# Needs rsvg-convert (Debian: librsvg2-bin).
set -eu
cd "$(dirname "$0")"
for n in 16 32 48 64 128 256; do
  mkdir -p "hicolor/${n}x${n}/apps"
  rsvg-convert --width "$n" --height "$n" --keep-aspect-ratio \
    --output "hicolor/${n}x${n}/apps/rurezada.png" rurezada.svg
done
