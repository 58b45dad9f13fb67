#!/bin/bash
# Photographs a Windows program's window under Wine, for the README.
#
#   tools/screenshot.sh OUT.png SECONDS program.exe [args...]
#
# The program runs in a fresh prefix inside a Wine virtual desktop (which
# draws window frames, unlike bare Xvfb) on a private Xvfb display; after
# SECONDS the desktop is captured and trimmed to the program's windows.
set -eu
out=$1; secs=$2; shift 2
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/tools/xvfb.sh"
start_xvfb 800x600x24
prefix=$(mktemp -d "${TMPDIR:-/tmp}/gh-shot-XXXXXX")
trap 'WINEPREFIX=$prefix wineserver -k 2>/dev/null || true; stop_xvfb; rm -rf "$prefix"' EXIT
"$top/tools/wine-run.sh" --keep "$prefix" --version winxp -- explorer /desktop=shot,800x600 "$@" &
run=$!
sleep "$secs"
import -window root "$out.full.png"
# Trim the desktop's background colour away, keeping a small margin.
convert "$out.full.png" -fuzz 2% -trim +repage -bordercolor '#3a6ea5' -border 8 "$out"
rm -f "$out.full.png"
WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
wait $run 2>/dev/null || true
