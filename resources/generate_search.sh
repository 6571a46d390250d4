#!/usr/bin/env bash
# Draws the annotation search's background and its close icon (our own
# artwork; the media placeholder is drawn by generate_media.sh) with ImageMagick. Run from anywhere; writes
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

