#!/bin/bash
# Stages the demo disc's setup archive folder, the input of "qar c":
#
#   tools/stage-setup.sh MKFONT STAGE [QAR ARCHIVE [EXTRA]]
#
# STAGE (emptied first) gets demo/setup's files, their texts (.txt, .vis,
# .ins) turned from UTF-8 into the installer's code page 1252 with CR LF
# line ends, the menu's art and sounds (tools/make-demo-art.sh) and its
# three fonts, compiled from DejaVu with the mkfont program MKFONT. With
# QAR (the qar program) and ARCHIVE, the folder is then packed into the
# setup archive ARCHIVE (replaced) as the disc carries it, with the files of
# the folder EXTRA added first (the generated game files the install script
# takes out of the setup archive; taken as they are). Used by
# tools/demo.sh (the disc) and tools/preview-demo.sh (the screen previews).
set -eu
[ $# -eq 2 ] || [ $# -eq 4 ] || [ $# -eq 5 ] || { echo "usage: $0 MKFONT STAGE [QAR ARCHIVE [EXTRA]]" >&2; exit 2; }
top=$(cd "$(dirname "$0")/.." && pwd)
mkfont=$1
stage=$2
rm -rf "$stage"
mkdir -p "$stage/font"
cp -R "$top/demo/setup/." "$stage/"
while read -r f; do
    iconv -f UTF-8 -t CP1252 "$f" >"$f.cp1252"
    sed -i 's/$/\r/' "$f.cp1252"
    mv "$f.cp1252" "$f"
done < <(find "$stage" -type f \( -iname '*.txt' -o -iname '*.vis' -o -iname '*.ins' \))
"$top/tools/make-demo-art.sh" "$stage"
dejavu=/usr/share/fonts/truetype/dejavu
"$mkfont" "$dejavu/DejaVuSerif-Bold.ttf" 32 "$stage/font/font32.fnt"
"$mkfont" "$dejavu/DejaVuSerif-Bold.ttf" 16 "$stage/font/font16.fnt"
"$mkfont" "$dejavu/DejaVuSans.ttf" 10 "$stage/font/font10.fnt"
if [ $# -ge 4 ]; then
    [ $# -eq 5 ] && cp -R "$5/." "$stage/"
    rm -f "$4"
    "$3" c "$4" "$stage" --compress --encrypt --fixkey --listfile
fi
