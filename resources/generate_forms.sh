#!/usr/bin/env bash
# Draws the forms' and the person list's icons and their background (our own
# artwork) with ImageMagick. Run from anywhere; writes into this folder.
set -euo pipefail
cd "$(dirname "$0")"

# Dark squared background, one 64 x 64 tile repeated by the windows.
convert -size 64x64 xc:'#1f262e' \
  -fill none -stroke '#2c3640' -strokewidth 1 \
  -draw "line 0,0 63,0" -draw "line 0,0 0,63" -draw "line 32,0 32,63" -draw "line 0,32 63,32" \
  -stroke '#27303a' -draw "line 16,0 16,63" -draw "line 48,0 48,63" -draw "line 0,16 63,16" -draw "line 0,48 63,48" \
  -quality 92 squared_bg_dark.jpg

# A round 32 x 32 badge in a colour, with a white symbol drawn on top.
badge() { # file fill stroke draw...
  local file=$1 fill=$2 stroke=$3
  shift 3
  convert -size 32x32 xc:none \
    -fill "$fill" -stroke "$stroke" -strokewidth 1.5 -draw "circle 16,16 16,2" \
    -fill none -stroke white -strokewidth 3.5 -draw "stroke-linecap round" -draw "stroke-linejoin round" "$@" \
    "PNG32:$file"
}

badge ob.png '#2f9e44' '#1b6b2c' -draw "polyline 9,17 14,22 23,10"                         # OK: tick
badge canb.png '#c92a2a' '#861d1d' -draw "line 10,10 22,22" -draw "line 22,10 10,22"         # cancel: cross
badge ab.png '#1971c2' '#0f4a80' -draw "line 16,8 16,24" -draw "line 8,16 24,16"              # add: plus
badge db.png '#c92a2a' '#861d1d' -draw "line 8,16 24,16"                                      # delete: minus
badge sb.png '#2b8a3e' '#1b5e29' -draw "polyline 8,16 22,16" -draw "polyline 17,10 23,16 17,22" # select: arrow
# change: a pencil on a badge
convert -size 32x32 xc:none \
  -fill '#e8a33d' -stroke '#9c6410' -strokewidth 1.5 -draw "circle 16,16 16,2" \
  -fill white -stroke '#5c3b0a' -strokewidth 1 -draw "polygon 9,23 11,17 20,8 24,12 15,21" \
  -fill '#5c3b0a' -draw "polygon 9,23 11,17 15,21" \
  PNG32:cb.png
# search: a lens
convert -size 32x32 xc:none \
  -fill '#d0ebff' -stroke '#1c7ed6' -strokewidth 3 -draw "circle 13,13 13,4" \
  -stroke '#1c7ed6' -strokewidth 5 -draw "line 20,20 27,27" \
  PNG32:searchb.png
# clear search: the lens struck through in red
convert -size 32x32 xc:none \
  -fill '#e9ecef' -stroke '#868e96' -strokewidth 3 -draw "circle 13,13 13,4" \
  -stroke '#868e96' -strokewidth 5 -draw "line 20,20 27,27" \
  -stroke '#e03131' -strokewidth 3.5 -draw "line 5,27 27,5" \
  PNG32:cancelsb.png
# on-screen keyboard: a key board with three rows of keys, as an icon file
convert -size 32x32 xc:none \
  -fill '#495057' -stroke '#212529' -strokewidth 1 -draw "roundrectangle 1,7 30,25 3,3" \
  -fill '#f1f3f5' -stroke none \
  -draw "rectangle 4,10 7,13" -draw "rectangle 9,10 12,13" -draw "rectangle 14,10 17,13" -draw "rectangle 19,10 22,13" -draw "rectangle 24,10 27,13" \
  -draw "rectangle 5,15 8,18" -draw "rectangle 10,15 13,18" -draw "rectangle 15,15 18,18" -draw "rectangle 20,15 23,18" -draw "rectangle 25,15 27,18" \
  -draw "rectangle 9,20 22,22" \
  \( +clone -resize 16x16 \) keyboard.ico

# Picture form: an open folder.
convert -size 32x32 xc:none \
  -fill '#e8a33d' -stroke '#9c6410' -strokewidth 1.5 -draw "polygon 3,8 12,8 14,11 27,11 27,26 3,26" \
  -fill '#f6c768' -draw "polygon 3,26 8,15 31,15 27,26" \
  "PNG32:folder open.png"
