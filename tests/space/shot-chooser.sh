#!/bin/bash
# Photographs the directory chooser under Wine for the README:
#
#   tests/space/shot-chooser.sh OUT.png [BUILD_DIR]
#
# BUILD_DIR is the Windows build (default build/win); it needs the target
# chooser_shot.
set -eu
top=$(cd "$(dirname "$0")/../.." && pwd)
out=$1
build=${2:-$top/build/win}
exec "$top/tools/screenshot.sh" "$out" 6 "$build/tests/space/chooser_shot.exe"
