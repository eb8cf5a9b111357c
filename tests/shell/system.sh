#!/usr/bin/env bash
# The real show on a virtual X server, with Mesa's software renderer and SDL's
# dummy sound driver, driven and watched from outside like a user would.
# Usage: system.sh SHOW XCLIENT CASE
#   runs          it opens its window and presents frames until told to stop
#   keys          other keys change nothing; Escape ends it with code 0
#   alt-f4        Alt+F4 ends it with code 0
#   close         a close request ends it with code 0
#   sigterm       SIGTERM takes the orderly end, code 0
#   sigint        SIGINT likewise
# (The screens and the mode change have their own tests, in tests/screens/.)
set -uo pipefail
show=$1
xclient=$2
case=$3
# The window's title: the product's name and version, as --version gives it.
title="Fernhollow $("$show" --version | cut -d " " -f 2)"

export LIBGL_ALWAYS_SOFTWARE=1
export SDL_AUDIODRIVER=dummy
unset WAYLAND_DISPLAY
# Job control, so that the show started in the background keeps SIGINT (a
# plain script would start it with SIGINT ignored).
set -m

work=$(mktemp -d)
xvfbPid=""
showPid=""
cleanup() {
    [ -n "$showPid" ] && kill -KILL "$showPid" 2>/dev/null
    [ -n "$xvfbPid" ] && kill -TERM "$xvfbPid" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL ($case): $*" >&2
    if [ -s "$work/show.log" ]; then
        echo "--- the show's output:" >&2
        cat "$work/show.log" >&2
    fi
    exit 1
}

. "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/../common/xserver.sh"

startShow() {
    "$show" >"$work/show.log" 2>&1 &
    showPid=$!
}

# The show's window once it is mapped and can take keys.
showWindow() {
    xdotool search --onlyvisible --name "^$title\$" 2>/dev/null | head -n 1
}

hasWindow() {
    [ -n "$(showWindow)" ]
}

# No window of that title at all, mapped or not.
noWindow() {
    [ -z "$(xdotool search --name "^$title\$" 2>/dev/null)" ]
}

windowOrEnd() {
    hasWindow || showEnded
}

# Waits for the show to end and checks its exit code and that it left no window.
expectExit() {
    local expected=$1
    waitFor 60 showEnded || fail "the show did not end"
    wait "$showPid"
    local code=$?
    showPid=""
    [ "$code" -eq "$expected" ] || fail "exit code $code, expected $expected"
    waitFor 10 noWindow || fail "a window titled \"$title\" is left"
}

screenDiffersFrom() {
    [ "$("$xclient" checksum)" != "$1" ]
}

case $case in
runs)
    startX 640x480
    # Xvfb's bare screen is a grey weave; the show's window has no background
    # of its own, so the screen changes only when a frame is presented.
    bare=$("$xclient" checksum)
    startShowWithWindow
    waitFor 60 screenDiffersFrom "$bare" || fail "no frame was presented"
    # The picture moves with the show clock in every frame, so a loop that
    # keeps drawing keeps changing the screen, with no input at all.
    for look in 1 2 3; do
        seen=$("$xclient" checksum)
        waitFor 30 screenDiffersFrom "$seen" || fail "the picture stopped changing (look $look)"
    done
    showRunning || fail "the show stopped by itself"
    hasWindow || fail "the window went away"
    kill -TERM "$showPid"
    expectExit 0
    ;;
keys)
    startX 640x480
    startShowWithWindow
    xdotool key a space Return F4 ctrl+F4 shift+a Left
    sleep 3
    showRunning || fail "another key ended the show"
    hasWindow || fail "another key closed the window"
    xdotool key Escape
    expectExit 0
    ;;
alt-f4)
    startX 640x480
    startShowWithWindow
    xdotool key alt+F4
    expectExit 0
    ;;
close)
    startX 640x480
    startShowWithWindow
    "$xclient" close "$(showWindow)" || fail "could not send the close request"
    expectExit 0
    ;;
sigterm | sigint)
    startX 640x480
    startShowWithWindow
    kill "-${case#sig}" "$showPid"
    expectExit 0
    ;;
*)
    fail "unknown case"
    ;;
esac
echo "ok ($case)"
