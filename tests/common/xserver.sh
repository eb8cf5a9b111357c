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
    # A client of its own first: what it cannot reach, the show would not.
    waitFor 30 displayAnswers || { cat "$work/xvfb.log" >&2; fail "Xvfb on $DISPLAY does not answer"; }
}

displayAnswers() {
    xdpyinfo >/dev/null 2>&1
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

# Starts the show (the caller's startShow, with these arguments) and waits
# for its window. Now and then, on a busy machine, SDL cannot use a freshly
# started Xvfb: it reads its mode list as a single 0x0 mode, or fails to open
# it and falls back to its offscreen driver. The show then rightly ends with
# code 1 before any window appears. The callers test what happens once the
# show is up, so such a start is tried once more; any other end, or a second
# one, fails. Needs the caller's startShow, windowOrEnd and $title.
startShowWithWindow() {
    local attempt code
    for attempt in 1 2; do
        startShow "$@"
        waitFor 90 windowOrEnd || fail "no window titled \"$title\" appeared"
        showRunning && return 0
        wait "$showPid"
        code=$?
        showPid=""
        if [ "$code" -ne 1 ] || [ "$attempt" -eq 2 ]; then
            fail "the show ended with code $code before its window appeared"
        fi
        echo "the show ended with code 1 before its window appeared; starting it once more" >&2
    done
}
