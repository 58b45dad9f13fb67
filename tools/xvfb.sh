# Sourced by the tools that need an X server: start_xvfb [WxHxD] starts a
# private Xvfb on a display number the server picks itself (so parallel
# runs never collide), waits until it answers, exports DISPLAY and sets
# xvfb_pid. stop_xvfb ends it. The screen defaults to GH_XVFB_SCREEN, or
# 1024x768x24 (a test that needs a 256-colour display sets
# GH_XVFB_SCREEN=1024x768x8 and an empty DISPLAY for tools/wine-run.sh).
start_xvfb() {
    local size=${1:-${GH_XVFB_SCREEN:-1024x768x24}} numfile n
    numfile=$(mktemp)
    Xvfb -displayfd 1 -screen 0 "$size" -nolisten tcp >"$numfile" 2>/dev/null &
    xvfb_pid=$!
    for _ in $(seq 1 100); do
        n=$(head -n 1 "$numfile" 2>/dev/null)
        [ -n "$n" ] && break
        sleep 0.05
    done
    rm -f "$numfile"
    [ -n "$n" ] || { echo "xvfb: the X server did not start" >&2; return 1; }
    export DISPLAY=":$n"
}

stop_xvfb() {
    [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null
    xvfb_pid=""
    true
}
