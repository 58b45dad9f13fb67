#!/bin/bash
# Runs the demo install test on a machine with one CD-ROM drive: E: holds
# the install disc; when the test asks for the disc to be changed (it
# writes swap-request into the exchange folder, H:), E: is pointed at the
# play disc, as a player would put it into the drive, and swapped is
# written back. With GH_DEMO_MODE=cancel the test refuses to change the
# disc instead and checks that the install is undone.
#
#   tests/demo/swap-run.sh DEMO EXCHANGE program.exe
#
# DEMO is the demo build folder (disc, disc2, gen), mapped to G:.
set -u
top=$(cd "$(dirname "$0")/../.." && pwd)
demo=$1 exchange=$2 prog=$3
rm -rf "$exchange"
mkdir -p "$exchange"
prefix=$(mktemp -d "${TMPDIR:-/tmp}/gh-demo-swap-XXXXXX")
trap 'rm -rf "$prefix"' EXIT
GH_DEMO_MODE=${GH_DEMO_MODE:-swap} "$top/tools/wine-run.sh" --keep "$prefix/p" --version winxp --cdrom "e:=$demo/disc" \
    --drive "g:=$demo" --drive "h:=$exchange" -- "$prog" &
run=$!
while kill -0 "$run" 2>/dev/null; do
    if [ -f "$exchange/swap-request" ] && [ ! -f "$exchange/swapped" ]; then
        ln -sfn "$(cd "$demo/disc2" && pwd)" "$prefix/p/dosdevices/e:"
        touch "$exchange/swapped"
    fi
    sleep 0.1
done
wait "$run"
