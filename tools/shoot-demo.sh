#!/bin/bash
# Photographs the demo disc's menu and the dialogs a player meets from it:
#
#   menu-main.png              the main screen as it opens
#   menu-touched.png           the pointer resting on "Instalar"
#   menu-credits.png           the credits screen ("Créditos", key c)
#   dialog-readme-question.png "Léeme" (key l): the question before the readme
#   dialog-readme.png          its answer Yes: the readme dialog
#   dialog-license.png         "Instalar" (key i): the licence dialog
#   dialog-directory.png       the licence accepted: the directory chooser
#   install-1.png, ...         the chooser's Aceptar: whatever the install
#                              run shows next (the progress dialog, a
#                              report, the register prompt), one picture
#                              for each until the menu is back
#   dialog-directx.png         "DirectX" (key d) on Windows 98 with DirectX
#                              6.1, where the plate is offered
#
#   tools/shoot-demo.sh [OUTDIR]
#
# Builds the demo disc (tools/demo.sh --build-only), maps it to E: as a
# CD-ROM in a fresh prefix and starts E:\Install.exe inside a Wine virtual
# desktop (which draws window frames) on a private Xvfb display. The menu
# window is centred on the 800 x 600 desktop, so its client area starts at
# (80, 60) for the demo's 640 x 480 screens; the pointer and the keys are
# driven with xdotool, and each picture is trimmed to the window (and a
# dialog over it). After every step the script waits until the screen has
# changed and then holds still, instead of waiting a fixed time.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$top/docs/screenshots}
mkdir -p "$out"
"$top/tools/demo.sh" --build-only
disc="$top/build/win/demo/disc"

. "$top/tools/xvfb.sh"
start_xvfb 800x600x24
prefix=$(mktemp -d "${TMPDIR:-/tmp}/gh-demo-shot-XXXXXX")
work=${GH_SHOT_KEEP:-$(mktemp -d "${TMPDIR:-/tmp}/gh-demo-look-XXXXXX")}
mkdir -p "$work"
stop_wine() { WINEPREFIX=$prefix wineserver -k 2>/dev/null || true; }
trap 'stop_wine; stop_xvfb; rm -rf "$prefix"; [ -n "${GH_SHOT_KEEP:-}" ] || rm -rf "$work"' EXIT

# start VERSION [COMMAND...]: the installer (or COMMAND) in the desktop.
start() {
    local version=$1
    shift
    [ $# -gt 0 ] || set -- 'E:\Install.exe'
    "$top/tools/wine-run.sh" --keep "$prefix" --version "$version" --cdrom "e:=$disc" -- \
        explorer /desktop=demo,800x600 "$@" &
    run=$!
}

grab() { import -window root "$1"; }
# Pixels in which two pictures differ; a blinking caret is a few dozen.
differs() {
    local n
    n=$(compare -metric AE "$1" "$2" null: 2>&1 || true)
    n=${n%% *}
    [ "${n%.*}" -gt 400 ] 2>/dev/null
}
# settle LIMIT REF...: waits up to LIMIT seconds until the screen differs
# from every REF picture and then looks the same three times in a row;
# leaves it in $work/now.png. 1 when that did not happen in time.
settle() {
    local limit=$1 start=$SECONDS still=0 ref new
    shift
    rm -f "$work/last.png"
    while [ $((SECONDS - start)) -lt "$limit" ]; do
        grab "$work/look.png"
        new=1
        for ref in "$@"; do
            differs "$ref" "$work/look.png" || new=0
        done
        if [ $new = 1 ] && [ -f "$work/last.png" ] && ! differs "$work/last.png" "$work/look.png"; then
            still=$((still + 1))
            if [ $still -ge 2 ]; then
                cp "$work/look.png" "$work/now.png"
                return 0
            fi
        else
            still=0
        fi
        cp "$work/look.png" "$work/last.png"
        sleep 0.3
    done
    return 1
}
# keep NAME: the settled screen as a reference picture.
keep() { cp "$work/now.png" "$work/$1.png"; }
# shoot FILE: the settled screen, trimmed to what stands on the desktop.
shoot() {
    convert "$work/now.png" -fuzz 2% -trim +repage -bordercolor '#256f95' -border 8 "$1"
    echo "shoot-demo: $1"
}
step() {
    if ! settle "$@"; then
        echo "shoot-demo: the screen did not change" >&2
        exit 1
    fi
}

# The screen before the menu: black, then the empty desktop.
convert -size 800x600 xc:black "$work/black.png"
convert -size 800x600 xc:'#256f95' "$work/desktop.png"

# Park the pointer off the window while the menu opens (the first start of
# a prefix takes a while).
xdotool mousemove 5 595
start winxp
cx=80 cy=60
step 90 "$work/black.png" "$work/desktop.png"
keep main
shoot "$out/menu-main.png"

# "Instalar": a plate of 192 x 36 at (408, 154).
xdotool mousemove $((cx + 408 + 60)) $((cy + 154 + 18))
step 10 "$work/main.png"
keep touched
shoot "$out/menu-touched.png"
# Off the plate but inside the window: the window sees no pointer that
# leaves it, so the plate would stay touched.
xdotool mousemove $((cx + 100)) $((cy + 100))
step 10 "$work/touched.png"

xdotool key c
step 10 "$work/main.png"
keep credits
shoot "$out/menu-credits.png"
xdotool key v
step 10 "$work/credits.png"

# "Léeme": the question, then the readme (Enter answers Yes and, in the
# readme dialog, presses "Listo"). The dialog gives the text the focus,
# all of it selected; Ctrl+Home puts the caret at the start, as a reader
# would.
xdotool key l
step 10 "$work/main.png"
keep question
shoot "$out/dialog-readme-question.png"
xdotool key Return
step 10 "$work/question.png"
keep selected
xdotool key ctrl+Home
step 10 "$work/selected.png"
keep readme
shoot "$out/dialog-readme.png"
xdotool key Return
step 10 "$work/readme.png"

# "Instalar": the licence ("Acepto" is the default button), the directory
# chooser ("Aceptar" the default), then each screen of the install run. The
# desktop has one CD-ROM drive: the first screen that waits is the request
# for the play disc over the progress dialog, answered as a player would,
# by putting the play disc into the drive (E: pointed at disc2) and
# pressing Aceptar. Any later screen that does not change by itself within
# 10 s (the register question, a report) is answered with Escape (No,
# Cancel).
xdotool key i
step 10 "$work/main.png"
keep selected
xdotool key ctrl+Home
step 10 "$work/selected.png"
keep license
shoot "$out/dialog-license.png"
xdotool key Return
step 10 "$work/license.png"
keep directory
shoot "$out/dialog-directory.png"
xdotool key Return
rm -f "$out"/install-*.png
previous=directory
for n in 1 2 3 4 5; do
    settle 30 "$work/$previous.png" || break
    differs "$work/main.png" "$work/now.png" || break
    keep "install-$n"
    shoot "$out/install-$n.png"
    previous=install-$n
    settle 10 "$work/$previous.png" && continue
    if [ "$n" = 1 ]; then
        ln -sfn "$(cd "$disc/../disc2" && pwd)" "$prefix/dosdevices/e:"
        xdotool key Return
    else
        xdotool key Escape
    fi
done
stop_wine
wait $run 2>/dev/null || true

# "DirectX" on Windows 98 with DirectX 6.1 (4.06.02.0436) in the
# registry: the plate is offered; this build has no DirectX setup.
xdotool mousemove 5 595
start win98 cmd /c 'reg add HKLM\Software\Microsoft\DirectX /v Version /d 4.06.02.0436 /f & E:\Install.exe'
step 90 "$work/black.png" "$work/desktop.png"
keep main98
xdotool key d
step 10 "$work/main98.png"
shoot "$out/dialog-directx.png"
xdotool key Return
stop_wine
wait $run 2>/dev/null || true
