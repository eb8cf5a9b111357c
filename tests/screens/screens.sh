#!/usr/bin/env bash
# The real show on the screens people have: a desktop whose only mode is
# 1920x1080, an ordinary window, the real mode change of --mode-switch on
# displays with and without 640x480, and the starts that cannot succeed.
# Each case has its own virtual X server (Xvfb, or Xorg's dummy driver where
# the desktop's mode must differ from the modes listed) with Mesa's software
# renderer and SDL's dummy sound driver.
# Usage: screens.sh CASE SHOW XCLIENT [LISTMODE | PRESENTFRAME SHOWFRAME]
#   desktop             1920x1080 only: the picture fills the height as the
#                       centred 1440x1080 rectangle, black bars beside it;
#                       frames change; the mode is the same before, during
#                       and after; Escape gives 0; nothing on stderr
#   window              --window 1 is a 640x480 window, --window alone the
#                       largest whole factor (1280x960 on 1920x1080) with the
#                       picture filling it; a close request gives 0; the
#                       title is the name and version --version gives
#   mode-switch         --mode-switch on a 640x480 screen runs; Escape gives
#                       0; one line names the remedy for a killed show
#   mode-missing        --mode-switch on 1920x1080 only: code 1, one line
#                       naming the modes on offer
#   mode-small          --mode-switch on 320x240: code 1
#   mode-not-taken      --mode-switch where LISTMODE makes a 1024x768 screen
#                       list 640x480 it cannot take: code 1, no window left
#   mode-height         the same on a 640x400 screen, whose width alone
#                       matches: code 1
#   mode-desktop-differs  --mode-switch on Xorg's dummy driver with a desktop
#                       of 1024x768 that lists 640x480: it switches to
#                       640x480, runs, and Escape gives 0 and 1024x768 back
#   frame               on a 1280x960 screen PRESENTFRAME draws the frames at
#                       show times 13.5 and 40.2 off-screen: each equals
#                       SHOWFRAME's frame pixel for pixel, and the screen
#                       shows it enlarged by pixel repetition, 2x2 blocks
#   frame-linear        the same at 40.2 on 1920x1080: the screen shows it
#                       scaled linearly into 240,0 1440x1080, every channel
#                       within 1.5 of exact linear filtering, bars black
#   window-too-large    --window 16 on 1024x768: code 2, one line naming the
#                       largest factor that fits (1)
#   window-destroyed    the window destroyed from outside, without options
#                       and with --mode-switch: code 0, nothing but the
#                       show's own lines on stderr
#   shared-memory       the desktop on 1920x1080 (the picture scaled on the
#                       CPU into images in memory shared with the X server):
#                       after Escape, no shared segment of the show's is
#                       left; then --window 1 on 800x480 made 800x480 by
#                       xdotool, one dimension only: the picture letterboxed
#                       whole in it, and after kill -9 no segment left
#   no-display          no DISPLAY: code 1, one line
#   no-gl               an X server without GLX: code 1, one line
set -uo pipefail
case=$1
show=$2
xclient=$3
listmode=${4:-}
presentframe=${4:-}
showframe=${5:-}
here=$(cd "$(dirname "$0")" && pwd)
picture="$here/picture.py"
# The window's title: the product's name and version, as --version gives it.
title="Fernhollow $("$show" --version | cut -d " " -f 2)"

export LIBGL_ALWAYS_SOFTWARE=1
export SDL_AUDIODRIVER=dummy
unset WAYLAND_DISPLAY

work=$(mktemp -d)
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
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
    for log in show.out show.err; do
        if [ -s "$work/$log" ]; then
            echo "--- the show's ${log#show.} (last 20 lines):" >&2
            tail -n 20 "$work/$log" >&2
        fi
    done
    exit 1
}

. "$here/../common/xserver.sh"

startShow() {
    "$show" "$@" >"$work/show.out" 2>"$work/show.err" &
    showPid=$!
}

showWindow() {
    xdotool search --onlyvisible --name "^$title\$" 2>/dev/null | head -n 1
}
hasWindow() { [ -n "$(showWindow)" ]; }
noWindow() { [ -z "$(xdotool search --name "^$title\$" 2>/dev/null)" ]; }
windowOrEnd() { hasWindow || showEnded; }

expectExit() {
    local expected=$1 code
    waitFor 60 showEnded || fail "the show did not end"
    wait "$showPid"
    code=$?
    showPid=""
    [ "$code" -eq "$expected" ] || fail "exit code $code, expected $expected"
    waitFor 10 noWindow || fail "a window titled \"$title\" is left"
}

# A failed start: exactly one line on stderr, from the show, naming the
# cause (each further argument must appear in it); nothing on stdout.
expectOneLine() {
    local lines
    lines=$(grep -v '^listmode: ' "$work/show.err")
    [ "$(printf '%s\n' "$lines" | grep -c .)" -eq 1 ] || fail "not exactly one line on stderr"
    [[ $lines == "fernhollow: "* ]] || fail "the line is not the show's: $lines"
    for word in "$@"; do
        [[ $lines == *"$word"* ]] || fail "the line does not name \"$word\": $lines"
    done
    [ ! -s "$work/show.out" ] || fail "the show wrote to stdout"
    echo "the show said: $lines"
}

screenSizeIs() { [ "$("$xclient" size)" = "$1" ]; }
# The shared-memory segments the show made (their creator's pid is its own).
showSegments() { ipcs -m -p | awk -v pid="$1" '$3 == pid { print $1 }'; }
hasSegments() { [ -n "$(showSegments "$1")" ]; }
noSegments() { [ -z "$(showSegments "$1")" ]; }
# Their sizes in bytes, in order.
segmentSizes() {
    local id
    for id in $(showSegments "$1"); do
        ipcs -m | awk -v id="$id" '$2 == id { print $5 }'
    done | sort -n | tr '\n' ' '
}
screenDiffersFrom() { [ "$("$xclient" checksum)" != "$1" ]; }

# The union of two boxes "X0 Y0 X1 Y1", either of which may be "none".
unionBox() {
    if [ "$1" = none ]; then echo "$2"; return; fi
    if [ "$2" = none ]; then echo "$1"; return; fi
    local a b
    read -r -a a <<< "$1"
    read -r -a b <<< "$2"
    echo "$((a[0] < b[0] ? a[0] : b[0])) $((a[1] < b[1] ? a[1] : b[1]))" \
         "$((a[2] > b[2] ? a[2] : b[2])) $((a[3] > b[3] ? a[3] : b[3]))"
}

# Screenshots until the picture has been seen to fill BOX ("X0 Y0 X1 Y1")
# and never to leave it: the first seconds of the show are a bright strobe
# over the whole picture.
expectPictureIn() {
    local box=$1 shots=0 seen=none one
    while [ $shots -lt 40 ]; do
        shots=$((shots + 1))
        "$xclient" grab "$work/shot.ppm" || fail "cannot grab the screen"
        one=$(python3 "$picture" bounds "$work/shot.ppm")
        seen=$(unionBox "$seen" "$one")
        [ "$seen" = "$box" ] && { echo "picture in $seen after $shots screenshots"; return 0; }
        if [ "$seen" != none ]; then
            read -r x0 y0 x1 y1 <<< "$seen"
            read -r bx0 by0 bx1 by1 <<< "$box"
            if [ "$x0" -lt "$bx0" ] || [ "$y0" -lt "$by0" ] || [ "$x1" -gt "$bx1" ] || [ "$y1" -gt "$by1" ]; then
                fail "picture seen at $seen, outside $box"
            fi
        fi
        sleep 0.2
    done
    fail "the picture never filled $box (seen: $seen)"
}

expectChangingPicture() {
    local seen
    for look in 1 2 3; do
        seen=$("$xclient" checksum) || fail "cannot read the screen"
        waitFor 30 screenDiffersFrom "$seen" || fail "the picture stopped changing (look $look)"
    done
}

# Xorg with the dummy driver: a desktop of 1024x768 whose mode list also has
# 640x480 and 800x600.
startDummyX() {
    cat > "$work/xorg.conf" <<'CONF'
Section "Device"
    Identifier "dummy"
    Driver "dummy"
    VideoRam 65536
EndSection
Section "Monitor"
    Identifier "monitor"
    HorizSync 5.0 - 1000.0
    VertRefresh 5.0 - 200.0
    Modeline "1024x768" 65.00 1024 1048 1184 1344 768 771 777 806 -hsync -vsync
    Modeline "800x600" 40.00 800 840 968 1056 600 601 605 628 +hsync +vsync
    Modeline "640x480" 25.18 640 656 752 800 480 490 492 525 -hsync -vsync
EndSection
Section "Screen"
    Identifier "screen"
    Device "dummy"
    Monitor "monitor"
    DefaultDepth 24
    SubSection "Display"
        Depth 24
        Modes "1024x768" "800x600" "640x480"
        Virtual 1024 768
    EndSubSection
EndSection
CONF
    Xorg -displayfd 3 -config "$work/xorg.conf" -noreset -nolisten tcp -logfile "$work/xorg.log" \
        3>"$work/display" 2>"$work/xvfb.log" &
    xvfbPid=$!
    waitFor 30 test -s "$work/display" || { cat "$work/xvfb.log" >&2; fail "Xorg did not start"; }
    export DISPLAY=":$(head -n 1 "$work/display")"
}

case $case in
desktop)
    startX 1920x1080
    before=$("$xclient" size)
    [ "$before" = 1920x1080 ] || fail "the screen is $before before the show"
    startShowWithWindow
    expectPictureIn "240 0 1679 1079"
    expectChangingPicture
    screenSizeIs "$before" || fail "the screen is $("$xclient" size) during the show"
    xdotool key Escape
    expectExit 0
    screenSizeIs "$before" || fail "the screen is $("$xclient" size) after the show"
    [ ! -s "$work/show.err" ] || fail "the show printed on stderr"
    ;;
window)
    startX 1920x1080
    startShowWithWindow --window 1
    eval "$(xdotool getwindowgeometry --shell "$(showWindow)")"
    [ "${WIDTH}x${HEIGHT}" = 640x480 ] || fail "--window 1 made a ${WIDTH}x${HEIGHT} window"
    expectPictureIn "$X $Y $((X + 639)) $((Y + 479))"
    "$xclient" close "$(showWindow)" || fail "could not send the close request"
    expectExit 0
    startShowWithWindow --window
    eval "$(xdotool getwindowgeometry --shell "$(showWindow)")"
    [ "${WIDTH}x${HEIGHT}" = 1280x960 ] || fail "--window made a ${WIDTH}x${HEIGHT} window on 1920x1080"
    expectPictureIn "$X $Y $((X + 1279)) $((Y + 959))"
    "$xclient" close "$(showWindow)" || fail "could not send the close request"
    expectExit 0
    ;;
mode-switch)
    startX 640x480
    startShowWithWindow --mode-switch
    expectChangingPicture
    xdotool key Escape
    expectExit 0
    # One line, naming the remedy that works for a killed show: Xvfb's
    # output is called "screen".
    expectOneLine "switched to 640x480" "xrandr --output screen --auto"
    ;;
mode-missing)
    startX 1920x1080
    startShow --mode-switch
    expectExit 1
    expectOneLine 640x480 1920x1080
    ;;
mode-small)
    startX 320x240
    startShow --mode-switch
    expectExit 1
    expectOneLine 640x480 320x240
    ;;
mode-not-taken | mode-height)
    [ -f "$listmode" ] || fail "the mode-listing library $listmode is missing"
    if [ "$case" = mode-not-taken ]; then startX 1024x768; else startX 640x400; fi
    stays=$("$xclient" size)
    LD_PRELOAD="$listmode" startShow --mode-switch
    waitFor 60 showEnded || fail "the show kept running in a display it could not switch"
    grep -q "listed 640x480" "$work/show.err" || fail "the show never saw the listed 640x480 mode"
    expectExit 1
    expectOneLine 640x480 "$stays"
    ;;
mode-desktop-differs)
    startDummyX
    screenSizeIs 1024x768 || fail "the dummy desktop is $("$xclient" size), not 1024x768"
    startShowWithWindow --mode-switch
    waitFor 10 screenSizeIs 640x480 || fail "the screen is $("$xclient" size) during the show, not 640x480"
    expectChangingPicture
    xdotool key Escape
    expectExit 0
    waitFor 10 screenSizeIs 1024x768 || fail "the screen is $("$xclient" size) after the show"
    ;;
frame | frame-linear)
    # A frame in the first strobe and one with rings, light bars and shakes;
    # scaled linearly, the latter alone (its fine rings are the harder case).
    if [ "$case" = frame ]; then startX 1280x960; times="13.5 40.2"; else startX 1920x1080; times=40.2; fi
    mkfifo "$work/hold"
    for t in $times; do
        "$showframe" --time "$t" --out "$work/showframe.png" || fail "showframe failed at $t"
        convert "$work/showframe.png" "$work/showframe.ppm" || fail "cannot convert showframe's PNG"
        # What the frame before left must not be taken for this one's.
        rm -f "$work/show.out" "$work/offscreen.ppm" "$work/screen.ppm"
        "$presentframe" "$t" "$work/offscreen.ppm" > "$work/show.out" 2> "$work/show.err" < "$work/hold" &
        showPid=$!
        exec 4> "$work/hold"
        waitFor 60 grep -q presented "$work/show.out" 2>/dev/null || fail "the frame at $t was not presented"
        "$xclient" grab "$work/screen.ppm" || fail "cannot grab the screen"
        exec 4>&-
        python3 "$picture" enlargement "$work/showframe.ppm" "$work/offscreen.ppm" 1 0 0 ||
            fail "at $t the off-screen picture differs from showframe's frame"
        if [ "$case" = frame ]; then
            python3 "$picture" enlargement "$work/offscreen.ppm" "$work/screen.ppm" 2 0 0 ||
                fail "at $t the screen is not the picture enlarged 2x2"
            echo "frame at $t: showframe's, and enlarged 2x2 on the screen"
        else
            # 2.25 times, filtered: within 1.5 of exact linear filtering.
            said=$(python3 "$picture" linear "$work/offscreen.ppm" "$work/screen.ppm" 240 0 1440 1080 1.5) ||
                fail "at $t the screen is not the picture scaled linearly into 240,0 1440x1080: $said"
            echo "frame at $t: showframe's, and scaled linearly on the screen ($said)"
        fi
        expectExit 0
    done
    ;;
window-too-large)
    startX 1024x768
    startShow --window 16
    expectExit 2
    expectOneLine "--window 16" 1024x768 "--window 1"
    ;;
window-destroyed)
    # From outside, as xdotool windowclose or a killed client's window goes:
    # on the desktop (the picture copied into the window's own pixels) and
    # with the mode switched (GL drawing straight into the window). It ends
    # as a close request, with no word from the X library.
    startX 640x480
    for how in desktop --mode-switch; do
        if [ "$how" = desktop ]; then startShowWithWindow; else startShowWithWindow "$how"; fi
        expectChangingPicture
        xdotool windowclose "$(showWindow)" || fail "could not destroy the window"
        expectExit 0
        if grep -v "^fernhollow: the display is switched to 640x480" "$work/show.err" | grep -q .; then
            fail "the show printed more than its own lines on stderr ($how): $(cat "$work/show.err")"
        fi
        echo "a window destroyed from outside ($how) ended the show with code 0"
    done
    ;;
shared-memory)
    startX 1920x1080
    startShowWithWindow
    pid=$showPid
    expectChangingPicture
    hasSegments "$pid" || fail "the show presents through no shared-memory segment: nothing to check"
    xdotool key Escape
    expectExit 0
    waitFor 10 noSegments "$pid" || fail "segments left after Escape: $(showSegments "$pid" | tr '\n' ' ')"
    kill -TERM "$xvfbPid"; wait "$xvfbPid" 2>/dev/null; rm -f "$work/display"
    startX 800x480
    startShowWithWindow --window 1
    pid=$showPid
    window=$(showWindow)
    xdotool windowmove "$window" 0 0 windowsize "$window" 800 480 || fail "could not resize the window"
    waitFor 10 screenSizeIs 800x480 || fail "the screen is not 800x480"
    eval "$(xdotool getwindowgeometry --shell "$window")"
    [ "${WIDTH}x${HEIGHT}" = 800x480 ] || fail "the window is ${WIDTH}x${HEIGHT}, not 800x480"
    expectPictureIn "80 0 719 479"
    # The pair of images, both of the window's new size (800x480 pixels
    # of 4 bytes), the old ones of 640x480 gone. (Mesa's software renderer
    # has a segment of its own, of another size.)
    sizes=" $(segmentSizes "$pid")"
    [[ $sizes == *" 1536000 1536000 "* && $sizes != *" 1228800 "* ]] ||
        fail "the shared segments after the resize take${sizes}bytes, not two of 800x480x4 and none of 640x480x4"
    kill -KILL "$showPid"
    wait "$showPid" 2>/dev/null
    showPid=""
    waitFor 10 noSegments "$pid" || fail "segments left after kill -9: $(showSegments "$pid" | tr '\n' ' ')"
    echo "no shared-memory segment left after Escape or kill -9"
    ;;
no-display)
    unset DISPLAY
    startShow
    expectExit 1
    expectOneLine "no display"
    ;;
no-gl)
    Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp -extension GLX 3>"$work/display" 2>"$work/xvfb.log" &
    xvfbPid=$!
    waitFor 30 test -s "$work/display" || fail "Xvfb did not start"
    export DISPLAY=":$(head -n 1 "$work/display")"
    startShow
    expectExit 1
    expectOneLine GL
    ;;
*)
    fail "unknown case"
    ;;
esac
echo "ok ($case)"
