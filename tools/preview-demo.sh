#!/bin/bash
# Previews every screen of the demo disc's menu with ghpreview, in every
# state an author needs to see:
#
#   docs/screenshots/preview-<screen>-normal.png         at rest
#   docs/screenshots/preview-<screen>-item<N>-touched.png item N touched
#   docs/screenshots/preview-<screen>-item<N>-pressed.png item N pressed
#
#   tools/preview-demo.sh [OUTDIR]
#
# Builds the native tools (qar, mkfont, ghpreview), stages and packs the
# setup archive as tools/demo.sh does (tools/stage-setup.sh), and runs
# ghpreview --all on the archive. Needs no Windows build, Wine or display.
# The earlier previews in OUTDIR are removed first, so that none of a
# screen or item that no longer exists stays behind.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$top/docs/screenshots}
"$top/tools/setup.sh"
tools="$top/build/native-tools"
cmake -S "$top" -B "$tools" -G Ninja -DCMAKE_BUILD_TYPE=Release -DGH_SANITIZE=OFF -DBUILD_TESTING=OFF >/dev/null
cmake --build "$tools" --target qar mkfont ghpreview >/dev/null
work="$tools/preview"
mkdir -p "$work" "$out"
"$top/tools/stage-setup.sh" "$tools/tools/mkfont/mkfont" "$work/setup-stage" "$tools/archive/qar/qar" \
    "$work/setup.qar" >/dev/null
rm -f "$out"/preview-*.png
"$tools/tools/ghpreview/ghpreview" --list "$work/setup.qar"
"$tools/tools/ghpreview/ghpreview" --all "$work/setup.qar" "$out/preview"
