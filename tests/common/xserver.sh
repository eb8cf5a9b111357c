# Shared by the shell scripts that run the real programs: sourced after the
# caller has set $work (a scratch directory) and defined fail MESSAGE; the
# show's process id is kept in $showPid.

# Polls CONDITION (a command) every 0.2 s for up to SECONDS; these machines
# are shared and slow, so the limits are generous.
waitFor() {
    local seconds=$1
    shift
    local deadline=$((SECONDS + seconds))
    while ! "$@"; do
        [ "$SECONDS" -ge "$deadline" ] && return 1
        sleep 0.2
    done
}

# Starts Xvfb with one screen of WIDTHxHEIGHT (default 640x480) in 24-bit
# colour and exports its DISPLAY. Xvfb picks a free display number itself and
# reports it on a descriptor, so tests running side by side never race for one.
startX() {
    Xvfb -displayfd 3 -screen 0 "${1:-640x480}x24" -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
    xvfbPid=$!
    waitFor 30 test -s "$work/display" || { cat "$work/xvfb.log" >&2; fail "Xvfb did not start"; }
    export DISPLAY=":$(head -n 1 "$work/display")"
}

# Running and not yet a zombie waiting to be reaped.
showRunning() {
    local state
    state=$(sed 's/.*) //' "/proc/$showPid/stat" 2>/dev/null | cut -d ' ' -f 1)
    [ -n "$state" ] && [ "$state" != Z ] && [ "$state" != X ]
}

showEnded() {
    ! showRunning
}
