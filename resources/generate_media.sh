#!/usr/bin/env bash
# Draws the media panel's pictures (our own artwork) with ImageMagick: the
# placeholder of a media item and the eight player buttons. Run from
# anywhere; writes into the folder of this script.
set -euo pipefail
cd "$(dirname "$0")"
FONTR=DejaVu-Sans

holes=""
for x in $(seq 14 40 560); do
  holes+="rectangle $x,9 $((x + 20)),25 rectangle $x,295 $((x + 20)),311 "
done
# Placeholder shown in the main view for a media item: a film frame with a
# play sign, in the proportions of the main view's thumbnails.
convert -size 570x320 gradient:'#2b3a4a'-'#121a22' \
  -fill '#0b1016' -draw 'rectangle 0,0 570,34' -draw 'rectangle 0,286 570,320' \
  -fill '#3b4652' -draw "$holes" \
  -fill '#ffffff22' -stroke '#9cc9e4' -strokewidth 4 -draw 'circle 285,150 285,92' \
  -stroke none -fill '#e8f4fb' -draw 'polygon 265,118 265,182 318,150' \
  -fill '#c9d3dd' -font $FONTR -pointsize 24 -gravity south -annotate +0+44 'Video or sound file' \
  -quality 90 media.jpg

# Player buttons: a light sign on a dark blue face, 32 x 34 pixels.
button() { # file draw-commands...
  local out=$1; shift
  convert -size 32x34 gradient:'#2e5d80'-'#173349' -fill '#e8f4fb' -stroke none "$@" -quality 92 "$out"
}
button play.jpg -draw 'polygon 11,8 11,26 25,17'
button pause.jpg -draw 'rectangle 9,8 14,26' -draw 'rectangle 18,8 23,26'
button stop.jpg -draw 'rectangle 9,9 23,25'
button 3sback.jpg -draw 'polygon 16,9 16,25 6,17' -draw 'polygon 26,9 26,25 16,17'
button 3sforward.jpg -draw 'polygon 6,9 6,25 16,17' -draw 'polygon 16,9 16,25 26,17'
button mute.jpg -draw 'polygon 5,13 10,13 16,7 16,27 10,21 5,21' \
  -stroke '#ff8787' -strokewidth 3 -draw 'line 19,12 27,22' -draw 'line 27,12 19,22'
button ./-vol.jpg -draw 'polygon 4,13 9,13 15,7 15,27 9,21 4,21' -draw 'rectangle 18,16 28,18'
button ./+vol.jpg -draw 'polygon 4,13 9,13 15,7 15,27 9,21 4,21' -draw 'rectangle 18,16 28,18' -draw 'rectangle 22,12 24,22'
