#!/usr/bin/env bash
# Draws the dossier window's pictures and icons (our own artwork) with
# ImageMagick. Run from anywhere; writes into the folder of this script.
set -euo pipefail
cd "$(dirname "$0")"
FONT=DejaVu-Sans-Bold
FONTR=DejaVu-Sans

# Background of the dossier window: 1920 x 1037 (the window's proportions),
# banner strip on top, soft frames behind the panels. One dialog unit is
# 1920/798 px across and 1037/431 px down.
ux() { echo "$1 * 1920 / 798" | bc; }
uy() { echo "$1 * 1037 / 431" | bc; }
frame() { # x y w h (dialog units)
  local x0 y0 x1 y1
  x0=$(ux "$1"); y0=$(uy "$2"); x1=$(ux "$(($1 + $3))"); y1=$(uy "$(($2 + $4))")
  echo "roundrectangle $x0,$y0 $x1,$y1 10,10"
}
convert -size 1920x1037 gradient:'#27313d'-'#10151b' \
  \( -size 1920x144 gradient:'#1d4f73'-'#0d2436' \) -geometry +0+0 -composite \
  -fill '#3aa0d8' -draw "rectangle 0,141 1920,145" \
  -fill '#ffffff22' -stroke '#ffffff30' -strokewidth 2 \
  -draw "$(frame 2 64 152 282)" -draw "$(frame 644 64 152 282)" \
  -draw "$(frame 156 64 484 280)" \
  -draw "$(frame 2 348 260 81)" -draw "$(frame 264 348 278 81)" -draw "$(frame 544 348 252 81)" \
  -stroke none -fill '#e8f4fb' -font $FONT -pointsize 64 -annotate +60+92 'TRELVANE' \
  -fill '#9cc9e4' -font $FONTR -pointsize 26 -annotate +470+90 'dossiers on persons and cases' \
  -fill '#cfe6f4' -font $FONTR -pointsize 22 -annotate +1540+90 'www.corvantis.example' \
  -fill '#3aa0d8' -draw "circle 1510,82 1518,82" \
  -quality 92 1920-Final.jpg

# Placeholders: a neutral silhouette.
silhouette() { # width height file label pointsize
  local w=$1 h=$2 cx=$(($1 / 2)) cy=$(($2 * 40 / 100)) r=$(($2 / 7))
  convert -size "${w}x${h}" gradient:'#3b4652'-'#1e252d' \
    -fill '#8593a3' -draw "circle $cx,$cy $cx,$((cy - r))" \
    -draw "ellipse $cx,$((cy + r * 3)) $((r * 2)),$((r * 3 / 2)) 180,360" \
    -fill '#c9d3dd' -font $FONTR -pointsize "$5" -gravity south -annotate +0+$((h / 14)) "$4" \
    -quality 90 "$3"
}
silhouette 150 92 pic_na.jpg 'no picture' 12
silhouette 570 320 pic_na_main.jpg 'No picture' 28
# The pin strip's slots are smaller and flatter: a copy drawn for them.
silhouette 120 78 pic_na_pin.jpg 'no picture' 16

# Paging arrows.
arrow_h() { # file direction(left|right)
  local pts='30,10 10,26 30,42'
  [ "$2" = right ] && pts='10,10 30,26 10,42'
  convert -size 40x52 gradient:'#2e5d80'-'#173349' -fill '#e8f4fb' -draw "polygon $pts" -quality 92 "$1"
}
arrow_h arrow_left_pins.jpg left
arrow_h arrow_right_pins.jpg right
arrow_v() { # file direction(up|down)
  local pts='60,20 75,6 90,20'
  [ "$2" = down ] && pts='60,6 75,20 90,6'
  convert -size 150x26 gradient:'#2e5d80'-'#173349' -fill '#e8f4fb' -draw "polygon $pts" -quality 92 "$1"
}
arrow_v arrow_up_right.jpg up
arrow_v arow_down_right.jpg down
arrow_v arrow_up_left.jpg up
arrow_v arrow_down_left.jpg down

# Small icons (drawn at 64 px, stored at 16 and 32 px).
icon() { # file draw-commands...
  local out=$1; shift
  convert -size 64x64 xc:none "$@" -define icon:auto-resize=32,16 "$out"
}
icon add_mini.ico -fill '#2f9e44' -draw 'roundrectangle 4,4 60,60 12,12' -fill white -draw 'rectangle 27,14 37,50' -draw 'rectangle 14,27 50,37'
icon change_mini.ico -fill '#d08c1a' -draw 'roundrectangle 4,4 60,60 12,12' -fill white -draw 'polygon 16,44 40,16 48,24 24,52 14,54' 
icon delete_mini.ico -fill '#c92a2a' -draw 'roundrectangle 4,4 60,60 12,12' -stroke white -strokewidth 9 -draw 'line 19,19 45,45' -draw 'line 45,19 19,45'
icon white_dot.ico -fill white -stroke '#8593a3' -strokewidth 3 -draw 'circle 32,32 32,18'
icon media_mini.ico -fill '#5f3dc4' -draw 'roundrectangle 4,4 60,60 12,12' -fill white -draw 'polygon 24,16 48,32 24,48'
icon pin.ico -fill '#e03131' -stroke '#7a1010' -strokewidth 2 -draw 'circle 32,22 32,6' -stroke '#495057' -strokewidth 5 -draw 'line 32,36 32,60'
icon analize.ico -fill none -stroke '#1c7ed6' -strokewidth 7 -draw 'circle 26,26 26,8' -strokewidth 10 -draw 'line 40,40 58,58'

# Choose-person button: two figures.
convert -size 64x64 xc:none \
  -fill '#74c0fc' -draw 'circle 22,20 22,10' -draw 'ellipse 22,50 16,14 180,360' \
  -fill '#e7f5ff' -draw 'circle 42,24 42,13' -draw 'ellipse 42,56 18,16 180,360' \
  -resize 32x32 people.png
