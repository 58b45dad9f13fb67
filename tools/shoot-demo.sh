#!/bin/bash
# Photographs the demo disc's menu for the README:
#
#   docs/screenshots/menu-main.png     the main screen as it opens
#   docs/screenshots/menu-touched.png  the pointer resting on "Instalar"
#   docs/screenshots/menu-credits.png  the credits screen ("Créditos", key c)
#
#   tools/shoot-demo.sh [OUTDIR]
#
# Builds the demo disc (tools/demo.sh --build-only), maps it to E: as a
# CD-ROM in a fresh prefix and starts E:\Install.exe inside a Wine virtual
# desktop (which draws window frames) on a private Xvfb display. The menu
# window is centred on the 800 x 600 desktop, so its client area starts at
# (80, 60) for the demo's 640 x 480 screens; the pointer and the keys are
# driven with xdotool, and each picture is trimmed to the window.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$top/docs/screenshots}
mkdir -p "$out"
"$top/tools/demo.sh" --build-only
disc="$top/build/win/demo/disc"

. "$top/tools/xvfb.sh"
start_xvfb 800x600x24
prefix=$(mktemp -d "${TMPDIR:-/tmp}/gh-demo-shot-XXXXXX")
trap 'WINEPREFIX=$prefix wineserver -k 2>/dev/null || true; stop_xvfb; rm -rf "$prefix"' EXIT
"$top/tools/wine-run.sh" --keep "$prefix" --version winxp --cdrom "e:=$disc" -- \
    explorer /desktop=demo,800x600 'E:\Install.exe' &
run=$!

# The client area's origin on the desktop, and the window's frame around it.
cx=80 cy=60
shoot() {
    import -window root "$1.full.png"
    convert "$1.full.png" -fuzz 2% -trim +repage -bordercolor '#3a6ea5' -border 8 "$1"
    rm -f "$1.full.png"
    echo "shoot-demo: $1"
}

# Park the pointer off the window while the menu opens (the first start of
# a prefix takes a while).
xdotool mousemove 5 595
sleep "${GH_SHOT_WAIT:-25}"
shoot "$out/menu-main.png"

# "Instalar": a plate of 192 x 36 at (408, 154).
xdotool mousemove $((cx + 408 + 60)) $((cy + 154 + 18))
sleep 2
shoot "$out/menu-touched.png"

xdotool mousemove 5 595
sleep 1
xdotool key c
sleep 3
shoot "$out/menu-credits.png"

WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
wait $run 2>/dev/null || true
