#!/usr/bin/env bash
# The show on a Wayland compositor: Debian's weston, nested on its x11
# backend in a 1920x1080 Xvfb, with Mesa's software renderer and SDL's dummy
# sound driver. The screenshots are of the Xvfb screen, which shows weston's
# output.
# Usage: wayland.sh CASE SHOW XCLIENT
#   wayland    through SDL's Wayland driver (SDL_VIDEODRIVER=wayland)
#   xwayland   through weston's XWayland, as SDL picks by default
# In both: the picture fills the output's height as the centred 1440x1080
# rectangle with black bars beside it, frames change, Escape gives 0, and
# the show printed nothing on stderr.
#   wayland-mode-switch  --mode-switch through SDL's Wayland driver, where
#              640x480 is only emulated: code 1 and one line saying so
#   xwayland-mode-switch  --mode-switch through weston's XWayland, which
#              would only scale the window: code 1 and one line saying so
#              and suggesting the start without it
set -uo pipefail
case=$1
show=$2
xclient=$3
here=$(cd "$(dirname "$0")" && pwd)
picture="$here/picture.py"

export LIBGL_ALWAYS_SOFTWARE=1
export SDL_AUDIODRIVER=dummy
unset WAYLAND_DISPLAY SDL_VIDEODRIVER

work=$(mktemp -d)
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
# No session bus: nothing may start a bus daemon that outlives the test.
export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus"
xvfbPid=""
westonPid=""
showPid=""
cleanup() {
    [ -n "$showPid" ] && kill -KILL "$showPid" 2>/dev/null
    [ -n "$westonPid" ] && kill -TERM "$westonPid" 2>/dev/null
    [ -n "$xvfbPid" ] && kill -TERM "$xvfbPid" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL ($case): $*" >&2
    for log in show.err weston.log; do
        if [ -s "$work/$log" ]; then
            echo "--- $log (last 20 lines):" >&2
            tail -n 20 "$work/$log" >&2
        fi
    done
    exit 1
}

. "$here/../common/xserver.sh"

screenDiffersFrom() { [ "$("$xclient" checksum)" != "$1" ]; }

westonListens() { [ -S "$XDG_RUNTIME_DIR/fh-wayland" ]; }
xwaylandDisplay() { sed -n 's/.*xserver listening on display \(:[0-9]*\).*/\1/p' "$work/weston.log" | tail -n 1; }
xwaylandListens() { [ -n "$(xwaylandDisplay)" ]; }

startX 1920x1080
outer=$DISPLAY
extra=()
[[ $case == xwayland* ]] && extra=(--xwayland)
# Its output at the screen's size, not --fullscreen: without a window
# manager on the Xvfb that would wait for ever for one to grant it.
weston --backend=x11-backend.so --width=1920 --height=1080 --socket=fh-wayland --idle-time=0 --log="$work/weston.log" \
    "${extra[@]}" >/dev/null 2>&1 &
westonPid=$!
waitFor 60 westonListens || fail "weston did not start"

case $case in
wayland)
    WAYLAND_DISPLAY=fh-wayland SDL_VIDEODRIVER=wayland "$show" >"$work/show.out" 2>"$work/show.err" &
    showPid=$!
    ;;
wayland-mode-switch)
    WAYLAND_DISPLAY=fh-wayland SDL_VIDEODRIVER=wayland "$show" --mode-switch >"$work/show.out" 2>"$work/show.err" &
    showPid=$!
    waitFor 60 showEnded || fail "the show runs where the mode is only emulated"
    wait "$showPid"
    code=$?
    showPid=""
    [ "$code" -eq 1 ] || fail "exit code $code, expected 1"
    [ "$(grep -c . "$work/show.err")" -eq 1 ] || fail "not exactly one line on stderr"
    grep -q "^fernhollow: .*640x480.*1920x1080" "$work/show.err" || fail "the line names neither mode"
    echo "the show said: $(cat "$work/show.err")"
    echo "ok ($case)"
    exit 0
    ;;
xwayland-mode-switch)
    waitFor 60 xwaylandListens || fail "weston's XWayland did not start"
    DISPLAY=$(xwaylandDisplay) "$show" --mode-switch >"$work/show.out" 2>"$work/show.err" &
    showPid=$!
    waitFor 60 showEnded || fail "the show runs on XWayland with --mode-switch"
    wait "$showPid"
    code=$?
    showPid=""
    [ "$code" -eq 1 ] || fail "exit code $code, expected 1"
    [ "$(grep -c . "$work/show.err")" -eq 1 ] || fail "not exactly one line on stderr"
    grep -q "^fernhollow: .*XWayland.*without --mode-switch" "$work/show.err" ||
        fail "the line neither names XWayland nor suggests the start without --mode-switch"
    echo "the show said: $(cat "$work/show.err")"
    echo "ok ($case)"
    exit 0
    ;;
xwayland)
    # XWayland starts with its first client; weston names its display at once.
    waitFor 60 xwaylandListens || fail "weston's XWayland did not start"
    DISPLAY=$(xwaylandDisplay) "$show" >"$work/show.out" 2>"$work/show.err" &
    showPid=$!
    ;;
*)
    fail "unknown case"
    ;;
esac

# The keyboard goes to weston's window on the Xvfb screen through the
# pointer, and from weston to the surface it has given the focus.
export DISPLAY=$outer
xdotool mousemove 960 540

shots=0
seen=none
while :; do
    showRunning || fail "the show ended (exit code $(wait "$showPid"; echo $?))"
    shots=$((shots + 1))
    [ $shots -le 60 ] || fail "the picture never filled 240 0 1679 1079 (seen: $seen)"
    "$xclient" grab "$work/shot.ppm" || fail "cannot grab the screen"
    # The first shots may still show weston's own desktop; only the shots
    # since the show's first black-barred frame count.
    one=$(python3 "$picture" bounds "$work/shot.ppm")
    # (A strobe frame may be all black.)
    if [ "$one" = none ]; then
        sleep 0.2
        continue
    fi
    read -r x0 _ x1 _ <<< "$one"
    if [ "$x0" -lt 240 ] || [ "$x1" -gt 1679 ]; then
        [ "$seen" = none ] || fail "picture seen at $one after it was in place"
        sleep 0.5
        continue
    fi
    if [ "$seen" = none ]; then
        seen=$one
    else
        read -r -a a <<< "$seen"
        read -r -a b <<< "$one"
        seen="$((a[0] < b[0] ? a[0] : b[0])) $((a[1] < b[1] ? a[1] : b[1])) $((a[2] > b[2] ? a[2] : b[2])) $((a[3] > b[3] ? a[3] : b[3]))"
    fi
    [ "$seen" = "240 0 1679 1079" ] && break
    sleep 0.2
done
echo "picture in $seen after $shots screenshots"
for look in 1 2 3; do
    before=$("$xclient" checksum)
    waitFor 30 screenDiffersFrom "$before" || fail "the picture stopped changing (look $look)"
done
xdotool key Escape
waitFor 30 showEnded || fail "Escape did not end the show"
wait "$showPid"
code=$?
showPid=""
[ "$code" -eq 0 ] || fail "exit code $code after Escape"
[ ! -s "$work/show.err" ] || fail "the show printed on stderr"
echo "ok ($case)"
