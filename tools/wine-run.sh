#!/bin/bash
# Runs one Windows program under Wine in a fresh, throw-away prefix.
#
#   tools/wine-run.sh [options] [--] program.exe [args...]
#
# Options:
#   --version V     Windows version Wine reports: win95 win98 nt40 win2k winxp win10 ...
#   --cdrom X:=DIR  map drive X: to DIR (created if missing) and report it as a CD-ROM
#   --drive X:=DIR  map drive X: to DIR as a plain fixed drive
#   --keep DIR      do not delete the prefix; make it at DIR (for looking at it afterwards)
#   --wait          after the program, wait for every process it started to end
#
# The prefix is a copy of a template made once (wineboot takes ~10 s, a copy ~1 s);
# it is never the user's ~/.wine. TEMP is the prefix's own C:\users\<user>\Temp.
# Without a DISPLAY a private Xvfb is started for the run. The exit code is the
# program's. The prefix path is exported to the program as GH_WINEPREFIX, and each
# mapped drive X: as GH_DRIVE_X (its Unix folder), for tests that set up files.
set -u

here=$(cd "$(dirname "$0")" && pwd)
template=${GH_WINE_TEMPLATE:-${TMPDIR:-/tmp}/gloamhold-wine-template-$(id -u)}
version=""
keep=""
wait_all=""
drives=()
while [ $# -gt 0 ]; do
    case "$1" in
        --version) version=$2; shift 2 ;;
        --cdrom) drives+=("cdrom:$2"); shift 2 ;;
        --drive) drives+=("hd:$2"); shift 2 ;;
        --keep) keep=$2; shift 2 ;;
        --wait) wait_all=1; shift ;;
        --) shift; break ;;
        -*) echo "wine-run: unknown option $1" >&2; exit 2 ;;
        *) break ;;
    esac
done
[ $# -ge 1 ] || { echo "usage: wine-run.sh [options] program.exe [args...]" >&2; exit 2; }

export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export WINEARCH=win32

# The template: one per user and machine, built under a lock so parallel tests
# do not race to make it.
if [ ! -f "$template/.complete" ]; then
    exec 9>"$template.lock"
    flock 9
    if [ ! -f "$template/.complete" ]; then
        rm -rf "$template"
        WINEPREFIX="$template" wineboot -i >/dev/null 2>&1
        WINEPREFIX="$template" wineserver -w
        touch "$template/.complete"
    fi
    flock -u 9
    exec 9>&-
fi

if [ -n "$keep" ]; then
    prefix=$keep
    rm -rf "$prefix"
else
    prefix=$(mktemp -d "${TMPDIR:-/tmp}/gh-wine-XXXXXX")
    rmdir "$prefix"
fi
cp -a "$template" "$prefix"
rm -f "$prefix/.complete"
export WINEPREFIX="$prefix"

. "$here/xvfb.sh"
cleanup() {
    WINEPREFIX="$prefix" wineserver -k >/dev/null 2>&1
    stop_xvfb
    [ -z "$keep" ] && rm -rf "$prefix"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

[ -n "${DISPLAY:-}" ] || start_xvfb

# Version and drive settings go in with one regedit run.
reg="$prefix/gh-settings.reg"
{
    echo "REGEDIT4"
    echo
    if [ -n "$version" ]; then
        echo "[HKEY_CURRENT_USER\\Software\\Wine]"
        echo "\"Version\"=\"$version\""
        echo
    fi
    # Without a window manager (bare Xvfb) Wine waits for one to map every
    # managed window; unmanaged windows show at once (a message box takes
    # 40 ms instead of 2 s).
    echo "[HKEY_CURRENT_USER\\Software\\Wine\\X11 Driver]"
    echo "\"Managed\"=\"N\""
    echo
    echo "[HKEY_LOCAL_MACHINE\\Software\\Wine\\Drives]"
    for d in "${drives[@]}"; do
        kind=${d%%:*}; mapping=${d#*:}
        letter=$(echo "${mapping%%:=*}" | tr 'A-Z' 'a-z'); dir=${mapping#*:=}
        mkdir -p "$dir"
        ln -sfn "$(cd "$dir" && pwd)" "$prefix/dosdevices/$letter:"
        export "GH_DRIVE_$(echo "$letter" | tr 'a-z' 'A-Z')=$(cd "$dir" && pwd)"
        [ "$kind" = cdrom ] && echo "\"$letter:\"=\"cdrom\""
        [ "$kind" = hd ] && echo "\"$letter:\"=\"hd\""
    done
    echo
} >"$reg"
wine regedit /S "$(winepath -w "$reg" 2>/dev/null)" >/dev/null 2>&1
wineserver -w

export GH_WINEPREFIX="$prefix"
prog=$1; shift
# In the background so that a signal (ctest's timeout) runs the clean-up at
# once instead of after the program.
wine "$prog" "$@" &
wait $!
rc=$?
[ -n "$wait_all" ] && wineserver -w
exit $rc
