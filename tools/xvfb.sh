# Sourced by the tools that need an X server: start_xvfb [WxHxD] starts a
# private Xvfb on a display number the server picks itself (so parallel
# runs never collide), waits until it answers, exports DISPLAY and sets
# xvfb_pid. stop_xvfb ends it.
start_xvfb() {
    local size=${1:-1024x768x24} numfile n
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
