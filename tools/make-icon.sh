#!/bin/sh
# Draws the Gloamhold icon (a keep against a dusk sky) at 32x32 and 16x16 and
# writes resources/gloamhold.ico. Run by hand when the icon changes; the .ico
# is committed.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
tmp=$(mktemp -d)
convert -size 256x256 gradient:'#1b1f4a'-'#c8643c' \
  -fill '#f2d27a' -draw 'circle 190,70 190,92' \
  -fill '#15121c' -draw 'polygon 40,256 40,120 60,120 60,104 76,104 76,120 92,120 92,90 80,90 128,40 176,90 164,90 164,120 180,120 180,104 196,104 196,120 216,120 216,256' \
  -fill '#ffcf4a' -draw 'rectangle 118,120 138,150' -draw 'rectangle 62,150 74,170' -draw 'rectangle 182,150 194,170' \
  "$tmp/big.png"
convert "$tmp/big.png" -resize 32x32 -colors 256 "$tmp/32.png"
convert "$tmp/big.png" -resize 16x16 -colors 256 "$tmp/16.png"
convert "$tmp/32.png" "$tmp/16.png" "$top/resources/gloamhold.ico"
rm -rf "$tmp"
