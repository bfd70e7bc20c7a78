#!/usr/bin/env bash
# Renders the PNG icons from the same drawing as korvane.svg and tape.svg, with ImageMagick's
# own primitives (no SVG delegate needed). The PNGs are committed; run this after a change.
set -euo pipefail
cd "$(dirname "$0")"
convert -size 256x256 xc:none \
  -fill '#1b1b1f' -draw 'roundrectangle 16,16 240,240 36,36' \
  \( -size 256x256 xc:none \
     -fill '#d7261e' -draw 'polygon 120,240 150,240 240,150 240,120' \
     -fill '#f4c21b' -draw 'polygon 150,240 180,240 240,180 240,150' \
     -fill '#27a844' -draw 'polygon 180,240 210,240 240,210 240,180' \
     -fill '#1e9fd7' -draw 'polygon 210,240 240,240 240,210' \
     \( -size 256x256 xc:black -fill white -draw 'roundrectangle 16,16 240,240 36,36' \) \
     -alpha off -compose copy_opacity -composite \) -compose over -composite \
  -fill '#f0f0f0' -font DejaVu-Sans-Mono-Bold -pointsize 84 -draw "text 40,120 'K'" \
  -fill none -stroke '#5a5a64' -strokewidth 6 -draw 'roundrectangle 16,16 240,240 36,36' \
  korvane-256.png
for s in 16 32 48 64 128; do convert korvane-256.png -resize ${s}x${s} korvane-$s.png; done
convert -size 64x64 xc:none \
  -fill '#2b2b30' -stroke '#9a9aa4' -strokewidth 2 -draw 'roundrectangle 4,12 60,52 5,5' \
  -stroke none -fill '#e8e2cf' -draw 'roundrectangle 12,18 52,34 3,3' \
  -fill '#2b2b30' -draw 'circle 22,26 27,26' -draw 'circle 42,26 47,26' \
  -fill '#45454d' -draw 'polygon 16,52 20,42 44,42 48,52' \
  -resize 32x32 tape-32.png
