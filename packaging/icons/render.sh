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

# Windows takes the icon from the resource "Tovrin", made from rurezada.ico
# (see packaging/Packaging.cmake).
# Needs ImageMagick's convert.
convert hicolor/16x16/apps/rurezada.png hicolor/32x32/apps/rurezada.png \
        hicolor/48x48/apps/rurezada.png hicolor/256x256/apps/rurezada.png rurezada.ico
