#!/bin/bash
# Photographs uninstall.exe's dialogs under Wine for the README:
#
#   OUTDIR/uninstall-confirm.png  the question before anything is removed
#   OUTDIR/uninstall-left.png     the list of what stays (a saved game)
#
#   tests/uninstall/shot-uninstall.sh [OUTDIR] [BUILD_DIR]
#
# A game folder with an installed file and a saved game is made in a host
# folder, reached through Z:, with an uninstall data file of two records
# (the file, then the folder), laid out byte by byte as the format says.
# The program runs in a Wine virtual desktop on a private Xvfb display; the
# question is photographed, answered with Return, and the final dialog
# photographed.
set -eu
top=$(cd "$(dirname "$0")/../.." && pwd)
out=${1:-$top/docs/screenshots}
build=${2:-$top/build/win}
mkdir -p "$out"
work=$(mktemp -d "${TMPDIR:-/tmp}/gh-uninst-XXXXXX")
. "$top/tools/xvfb.sh"
start_xvfb 800x600x24
prefix="$work/prefix"
trap 'WINEPREFIX=$prefix wineserver -k 2>/dev/null || true; stop_xvfb; rm -rf "$work"' EXIT

mkdir -p "$work/Gloamhold"
printf 'datos' >"$work/Gloamhold/ghdata.bin"
printf 'partida' >"$work/Gloamhold/partida.sav"
win=$(printf 'Z:%s' "$work" | tr / '\\')
# Header, then type 1 (file) and type 2 (folder), each with a text: a
# 32-bit little-endian length with the NUL, the bytes, the NUL.
python3 - "$work/uninst.dat" "$win\\Gloamhold\\ghdata.bin" "$win\\Gloamhold" <<'PY'
import struct, sys
def text(s):
    b = s.encode('latin-1') + b'\0'
    return struct.pack('<I', len(b)) + b
data = b'Gloamhold Uninstall Data File\x1a\x00'
data += struct.pack('<I', 1) + text(sys.argv[2]) + struct.pack('<I', 2) + text(sys.argv[3])
open(sys.argv[1], 'wb').write(data)
PY

shoot() {
    import -window root "$1.full.png"
    convert "$1.full.png" -fuzz 2% -trim +repage -bordercolor '#3a6ea5' -border 8 "$1"
    rm -f "$1.full.png"
}
"$top/tools/wine-run.sh" --keep "$prefix" --version winxp -- explorer /desktop=shot,800x600 \
    "$build/install/uninstall/uninstall.exe" "$win\\uninst.dat" &
run=$!
sleep 6
shoot "$out/uninstall-confirm.png"
xdotool key Return
sleep 4
shoot "$out/uninstall-left.png"
WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
wait $run 2>/dev/null || true
