#!/usr/bin/env bash
# The show under a real window manager, openbox on Xvfb (the lightest here
# that hung the show's end on a window destroyed from outside, as mutter and
# weston's XWayland did), with Mesa's software renderer. SHOWWATCH is
# preloaded into the show and logs every frame it draws and presents, with
# the show clock's reading (tests/screens/showwatch.cpp).
# Usage: wm.sh CASE SHOW XCLIENT SHOWWATCH
#   wm-windowclose          xdotool windowclose, 10 times in a row: each show
#                           ends with code 0 within 3 s
#   wm-signal-while-closing destroying the window made to stall for 30 s:
#                           after Escape, a SIGTERM ends the show at once;
#                           with no signal the end is cut at 2 s; after a
#                           SIGTERM, a second quit signal (SIGINT) ends it at
#                           once; each with code 0
#   wm-minimise             minimised for 2 s, then covered by another window
#                           for 2 s: no frame drawn or presented meanwhile,
#                           the sound goes on; each time the first frame
#                           after is drawn at the show time of that moment
set -uo pipefail
case=$1
show=$2
xclient=$3
showwatch=$4
here=$(cd "$(dirname "$0")" && pwd)
title="Fernhollow $("$show" --version | cut -d " " -f 2)"

export LIBGL_ALWAYS_SOFTWARE=1
export SDL_AUDIODRIVER=dummy
unset WAYLAND_DISPLAY
# Job control: a show started in the background keeps SIGINT.
set -m

work=$(mktemp -d)
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
xvfbPid=""
wmPid=""
showPid=""
coverPid=""
cleanup() {
    [ -n "$showPid" ] && kill -KILL "$showPid" 2>/dev/null
    [ -n "$coverPid" ] && kill -TERM "$coverPid" 2>/dev/null
    [ -n "$wmPid" ] && kill -TERM "$wmPid" 2>/dev/null
    [ -n "$xvfbPid" ] && kill -TERM "$xvfbPid" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL ($case): $*" >&2
    for log in show.err watch.log; do
        if [ -s "$work/$log" ]; then
            echo "--- $log (last 10 lines):" >&2
            tail -n 10 "$work/$log" >&2
        fi
    done
    exit 1
}

. "$here/../common/xserver.sh"

startShow() {
    : > "$work/watch.log"
    env LD_PRELOAD="$showwatch" FH_WATCH_LOG="$work/watch.log" "$@" "$show" >"$work/show.out" 2>"$work/show.err" &
    showPid=$!
}
showWindow() { xdotool search --onlyvisible --name "^$title\$" 2>/dev/null | head -n 1; }
hasWindow() { [ -n "$(showWindow)" ]; }
windowOrEnd() { hasWindow || showEnded; }
drawing() { grep -q "^draw " "$work/watch.log"; }
managed() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; }

# openbox, tried a second time: once, beside other tests starting servers,
# it was not up after 30 s.
startWm() {
    local attempt
    for attempt in 1 2; do
        openbox --sm-disable >"$work/wm.log" 2>&1 &
        wmPid=$!
        waitFor 15 managed && return 0
        echo "openbox did not start (attempt $attempt): $(cat "$work/wm.log")" >&2
        kill -KILL "$wmPid" 2>/dev/null
        wait "$wmPid" 2>/dev/null
        wmPid=""
    done
    fail "openbox did not start"
}

# Starts the show (env assignments as arguments) and waits for its first frames.
startDrawingShow() {
    startShowWithWindow "$@"
    waitFor 60 drawing || fail "no frame was drawn"
}

# Waits up to TENTHS tenths of a second for the show to end, and expects CODE.
expectEndWithin() {
    local tenths=$1 expected=$2 what=$3 waited=0 code
    while showRunning; do
        [ "$waited" -ge "$tenths" ] && fail "the show still ran $((tenths / 10)).$((tenths % 10)) s after $what"
        sleep 0.1
        waited=$((waited + 1))
    done
    wait "$showPid"
    code=$?
    showPid=""
    [ "$code" -eq "$expected" ] || fail "exit code $code after $what, expected $expected"
    echo "ended with code $code within $(((waited + 1) / 10)).$(((waited + 1) % 10)) s of $what"
}

destroying() { grep -q "^destroying" "$work/watch.log"; }

lines() { wc -l < "$work/watch.log"; }
# The draw and present lines after line N.
after() { tail -n +"$(($1 + 1))" "$work/watch.log" | grep -E "^(draw|present) "; }
drawnAfter() { after "$1" | grep -q "^draw "; }
pcmBytes() { stat -c %s "$work/show.pcm" 2>/dev/null || echo 0; }
mapState() { xwininfo -id "$1" 2>/dev/null | sed -n 's/.*Map State: //p'; }
unmapped() { [ "$(mapState "$1")" = IsUnMapped ]; }
viewable() { [ "$(mapState "$1")" = IsViewable ]; }

# Checks that nothing was drawn or presented for 2 s from now, while the
# clock went on in steps of a frame or so and the sound went on; then runs the command that shows the window again and
# checks that the first frame after it is drawn at the show time of that
# moment (the clock's reading within 0.1 s of the counter when drawn).
expectRestAndReturn() {
    local how=$1 mark bytes first scene wall steps
    shift
    mark=$(lines)
    bytes=$(pcmBytes)
    sleep 2
    showRunning || fail "the show ended while $how"
    if after "$mark" | grep -q .; then
        fail "drawn or presented while $how: $(after "$mark" | head -n 3 | tr '\n' ' ')"
    fi
    steps=$(tail -n +"$((mark + 1))" "$work/watch.log" | grep -c "^clock ")
    [ "$steps" -ge 40 ] || fail "the clock was read $steps times in 2 s while $how: the show does not wait a frame at a time"
    # 2 s of 16-bit stereo at 44100 Hz are 352800 bytes: at least half.
    [ $(($(pcmBytes) - bytes)) -ge 176400 ] || fail "the sound stopped while $how ($bytes to $(pcmBytes) bytes)"
    "$@" || fail "could not show the window again after $how"
    waitFor 30 drawnAfter "$mark" || fail "no frame was drawn after $how"
    first=$(after "$mark" | grep -m 1 "^draw ")
    read -r _ scene wall <<< "$first"
    python3 -c "import sys; sys.exit(0 if abs($scene - $wall) < 0.1 else 1)" ||
        fail "the first frame after $how was drawn at show time $scene, $wall s after the clock's start"
    echo "nothing drawn for 2 s while $how, the clock read $steps times; the first frame after at show time $scene ($wall)"
}

case $case in
wm-windowclose)
    startX 640x480
    startWm
    for run in $(seq 10); do
        startDrawingShow
        xdotool windowclose "$(showWindow)" || fail "could not destroy the window (run $run)"
        expectEndWithin 30 0 "xdotool windowclose (run $run)"
    done
    ;;
wm-signal-while-closing)
    startX 640x480
    startWm
    startDrawingShow FH_WATCH_STALL=30
    xdotool key Escape
    waitFor 30 destroying || fail "the window was never destroyed after Escape"
    kill -TERM "$showPid"
    expectEndWithin 10 0 "SIGTERM during the window's destruction"
    startDrawingShow FH_WATCH_STALL=30
    xdotool key Escape
    waitFor 30 destroying || fail "the window was never destroyed after Escape"
    expectEndWithin 35 0 "Escape, with the window's destruction stalled"
    # The stall outlasts the bound: the end was cut by it, and said so.
    grep -qx "fernhollow: the end took over 2 s; ended at once" "$work/show.err" ||
        fail "the stalled end was not cut by its 2 s bound"
    startDrawingShow FH_WATCH_STALL=30
    kill -TERM "$showPid"
    waitFor 30 destroying || fail "the window was never destroyed after SIGTERM"
    kill -INT "$showPid"
    expectEndWithin 10 0 "SIGINT after SIGTERM"
    ;;
wm-minimise)
    startX 640x480
    startWm
    startDrawingShow SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/show.pcm"
    window=$(showWindow)
    xdotool windowminimize "$window" || fail "could not minimise the window"
    waitFor 10 unmapped "$window" || fail "the window manager did not minimise the window"
    # The show sees it within a frame.
    sleep 0.3
    expectRestAndReturn "minimised" xdotool windowactivate --sync "$window"
    waitFor 10 viewable "$window" || fail "the window was not restored"
    "$xclient" cover > "$work/cover.out" &
    coverPid=$!
    waitFor 10 grep -q covered "$work/cover.out" || fail "the screen could not be covered"
    sleep 0.3
    uncover() { kill -TERM "$coverPid" && wait "$coverPid" 2>/dev/null; coverPid=""; return 0; }
    expectRestAndReturn "covered" uncover
    xdotool key --window "$window" Escape
    expectEndWithin 30 0 "Escape"
    ;;
*)
    fail "unknown case"
    ;;
esac
echo "ok ($case)"
