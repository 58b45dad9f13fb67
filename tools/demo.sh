#!/bin/bash
# The main job: sets up the machine, builds the programs and the demo disc,
# and opens the disc with the launcher under Wine, as autoplay would on a
# player's PC. The disc folder is mapped to drive E: and reported as a CD-ROM;
# the launcher copies Install.exe to the temporary folder and starts the copy
# with the disc's path, so the disc could then be changed.
#
# With an X display the menu opens there and the script waits until it is
# closed. Without one (a headless machine, CI) nobody could use the menu:
# the script photographs it on a private Xvfb instead (tools/shoot-demo.sh,
# into build/win/demo/shots) and ends.
#
#   tools/demo.sh               build the disc and open it
#   tools/demo.sh --build-only  build the discs only (build/win/demo/disc, disc2)
set -eu
build_only=0
[ "${1:-}" = "--build-only" ] && build_only=1
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tools/setup.sh"
build="$top/build/win"
cmake --no-warn-unused-cli -S "$top" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-i686.cmake" \
      -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target demo_disc

# The disc's archives, made with the qar tool as a disc author would, the
# setup archive from its staged folder (tools/stage-setup.sh).
tools="$top/build/native-tools"
cmake -S "$top" -B "$tools" -G Ninja -DCMAKE_BUILD_TYPE=Release -DGH_SANITIZE=OFF -DBUILD_TESTING=OFF >/dev/null
cmake --build "$tools" --target qar mkfont >/dev/null
qar="$tools/archive/qar/qar"
mkfont="$tools/tools/mkfont/mkfont"
stage="$build/demo/setup-stage"
# The game's data is generated (demo/gendata.py): ghdata.qar for the
# install disc, the second disc's ghmusic.qar and PlayGH.qar, and the
# settings and first saved game that setup.qar carries for the install
# script. The second disc is the folder disc2.
gen="$build/demo/gen"
python3 "$top/demo/gendata.py" "$gen"
"$top/tools/stage-setup.sh" "$mkfont" "$stage" "$qar" "$build/demo/disc/setup.qar" "$gen/setup"
rm -f "$build/demo/disc/ghdata.qar"
rm -rf "$build/demo/disc2"
mkdir -p "$build/demo/disc2"
"$qar" c "$build/demo/disc/ghdata.qar" "$gen/ghdata" --implode --encrypt --listfile
"$qar" c "$build/demo/disc2/ghmusic.qar" "$gen/ghmusic" --implode --encrypt --listfile
"$qar" c "$build/demo/disc2/PlayGH.qar" "$gen/play" --compress --encrypt --fixkey --listfile
# "Léeme" reads the readme from the disc's file system, not from the archive.
mkdir -p "$build/demo/disc/setupdat"
cp "$stage/setupdat/readme.txt" "$build/demo/disc/setupdat/readme.txt"

[ "$build_only" -eq 0 ] || exit 0

if [ -z "${DISPLAY:-}" ]; then
    echo "demo: no X display: photographing the menu into $build/demo/shots"
    "$top/tools/shoot-demo.sh" "$build/demo/shots"
    ls -l "$build/demo/shots"
    exit 0
fi

prefix="$build/demo/wineprefix"
disc="$build/demo/disc"
echo "demo: disc folder $disc mapped to E: (CD-ROM), the second disc $build/demo/disc2 to F: (CD-ROM)"
set +e
"$top/tools/wine-run.sh" --keep "$prefix" --wait --version winxp --cdrom "e:=$disc" --cdrom "f:=$build/demo/disc2" \
    -- 'E:\launcher.exe'
rc=$?
set -e
case $rc in
    101) echo "demo: launcher exit 101: the installer's copy was started from the temporary folder" ;;
    2) echo "demo: launcher exit 2: the game is running" ;;
    3|4) echo "demo: launcher exit $rc: an installer is already running" ;;
    5) echo "demo: launcher exit 5: the folder is not a disc of the set" ;;
    *) echo "demo: launcher exit $rc" ;;
esac
temp=$(ls -d "$prefix"/drive_c/users/*/Temp 2>/dev/null | head -n 1)
if [ -n "$temp" ]; then
    echo "demo: copies in the temporary folder:"
    ls -l "$temp" | grep -i -E 'ghl_|binkw32' || true
fi
[ "$rc" -eq 101 ]
