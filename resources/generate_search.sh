#!/usr/bin/env bash
# Draws the annotation search's background, its close icon and the media
# placeholder (our own artwork) with ImageMagick. Run from anywhere; writes
# into this folder.
set -euo pipefail
cd "$(dirname "$0")"

# Dark blue-grey background with a faint diagonal weave, one 96 x 96 tile.
convert -size 96x96 gradient:'#1d2731'-'#16202a' \
  -fill none -stroke '#24313d' -strokewidth 1 \
  -draw "line 0,0 95,95" -draw "line 0,48 47,95" -draw "line 48,0 95,47" \
  -stroke '#1f2a35' -draw "line 95,0 0,95" \
  -quality 92 search_bg.jpg

# close: a white cross on a dark red badge
convert -size 32x32 xc:none \
  -fill '#a61e4d' -stroke '#5c0f2a' -strokewidth 1.5 -draw "roundrectangle 2,2 29,29 6,6" \
  -fill none -stroke white -strokewidth 3.5 -draw "stroke-linecap round" \
  -draw "line 10,10 22,22" -draw "line 22,10 10,22" \
  PNG32:xb.png

# media placeholder: a film strip with a play triangle, 4:3
convert -size 320x240 gradient:'#343a40'-'#1c1f23' \
  -fill '#101214' -draw "rectangle 0,30 319,209" \
  -fill '#495057' -draw "rectangle 0,30 319,52" -draw "rectangle 0,187 319,209" \
  -fill '#101214' \
  -draw "rectangle 10,36 24,46" -draw "rectangle 50,36 64,46" -draw "rectangle 90,36 104,46" \
  -draw "rectangle 130,36 144,46" -draw "rectangle 170,36 184,46" -draw "rectangle 210,36 224,46" \
  -draw "rectangle 250,36 264,46" -draw "rectangle 290,36 304,46" \
  -draw "rectangle 10,193 24,203" -draw "rectangle 50,193 64,203" -draw "rectangle 90,193 104,203" \
  -draw "rectangle 130,193 144,203" -draw "rectangle 170,193 184,203" -draw "rectangle 210,193 224,203" \
  -draw "rectangle 250,193 264,203" -draw "rectangle 290,193 304,203" \
  -fill '#e9ecef' -stroke '#adb5bd' -strokewidth 2 -draw "polygon 138,90 138,150 190,120" \
  -quality 92 media.jpg
