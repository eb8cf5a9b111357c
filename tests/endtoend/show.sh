#!/usr/bin/env bash
# The whole program end to end: the real show on a virtual X server with
# Mesa's software renderer, its sound captured through SDL's disk driver.
# Usage:
#   show.sh show SHOW XMRENDER SONG
#       it runs for 15 seconds, puts changing pictures on the screen, ends
#       on SIGTERM with code 0, and handed the device exactly what xmrender
#       makes of SONG (the song compiled into SHOW)
#   show.sh leaks SHOW SUPPRESSIONS
#       SHOW built with AddressSanitizer: after SIGTERM it exits with code 0
#       and LeakSanitizer finds no leak outside the system's libraries
#   show.sh song-freed SHOW
#       SHOW built with AddressSanitizer: after SIGTERM nothing the song
#       loader allocated is still there, even counting what globals hold
#   show.sh headless SOURCEDIR SHOW
#       scripts/headless-show.sh writes a contact sheet and a WAV with sound
set -uo pipefail
case=$1
shift
here=$(cd "$(dirname "$0")" && pwd)
checks="$here/checks.py"
# The window's title, the product's name and version: set by startShow.
title=""
# The song's sound, as SDL's disk driver writes it: 16-bit stereo at 44100 Hz.
bytesPerSecond=176400

unset WAYLAND_DISPLAY
export LIBGL_ALWAYS_SOFTWARE=1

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
        echo "--- the show's output (last 80 lines):" >&2
        tail -n 80 "$work/show.log" >&2
    fi
    exit 1
}

. "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/../common/xserver.sh"

# Starts SHOW with the given environment settings (NAME=VALUE ...).
startShow() {
    local show=$1
    shift
    title="Fernhollow $("$show" --version | cut -d " " -f 2)"
    env "$@" "$show" >"$work/show.log" 2>&1 &
    showPid=$!
}

hasWindow() {
    [ -n "$(xdotool search --onlyvisible --name "^$title\$" 2>/dev/null | head -n 1)" ]
}

windowOrEnd() {
    hasWindow || showEnded
}

# Ends the show with SIGTERM and checks that it exits with code 0.
terminateShow() {
    kill -TERM "$showPid"
    waitFor 60 showEnded || fail "the show did not end after SIGTERM"
    wait "$showPid"
    local code=$?
    showPid=""
    [ "$code" -eq 0 ] || fail "the show ended with code $code after SIGTERM, expected 0"
}

screenshot() {
    import -window root -depth 8 "rgb:$1" 2>/dev/null
}

# The screen shows something: at least 2 % of it is not black.
screenLit() {
    screenshot "$work/now.rgb" && python3 "$checks" lit "$work/now.rgb" 0.02 >/dev/null
}

# The screen shows something, and at least 1 % of it differs from SHOT.
screenChangedFrom() {
    screenLit && python3 "$checks" differs "$1" "$work/now.rgb" 0.01 >/dev/null
}

# The capture holds SECONDS of sound or more, not all of it silence.
capturedAtLeast() {
    local bytes
    bytes=$(stat -c %s "$work/show.pcm" 2>/dev/null || echo 0)
    [ "$bytes" -ge $(($1 * bytesPerSecond)) ] && [ -n "$(tr -d '\0' <"$work/show.pcm" | head -c 1)" ]
}

# Preloads Mesa's software driver, after the sanitizer's runtime, which must
# come first. Mesa unloads the driver when the display closes, and what the
# driver still holds then is reported from a module with no name, which no
# suppression can match; kept loaded, it is reported by name.
sanitizedEnvironment() {
    local show=$1 preload="" runtime driver
    runtime=$(ldd "$show" | awk '/libasan/ { print $3 }')
    [ -n "$runtime" ] && preload=$runtime
    driver=$(ls /usr/lib/*/dri/swrast_dri.so /usr/lib*/dri/swrast_dri.so 2>/dev/null | head -n 1)
    [ -n "$driver" ] && preload="$preload $driver"
    echo "LD_PRELOAD=${preload# }"
}

# Runs a sanitized SHOW until it has drawn and played for a while, then ends
# it with SIGTERM. LSAN_OPTIONS come as the second argument.
runSanitized() {
    local show=$1 lsanOptions=$2
    # grep reads it all: a grep -q ending early would break nm's pipe.
    [ -n "$(nm "$show" 2>/dev/null | grep __asan_init)" ] || fail "$show is not built with AddressSanitizer"
    startX
    startShowWithWindow "$show" "$(sanitizedEnvironment "$show")" \
        SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/show.pcm" \
        ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS="$lsanOptions" \
        UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    waitFor 120 screenLit || fail "no picture appeared"
    # More than a ring of sound: the streaming thread has refilled blocks.
    waitFor 120 capturedAtLeast 4 || fail "less than 4 s of sound reached the device"
    showRunning || fail "the show stopped by itself"
    terminateShow
    # An end cut short by its 2 s bound skips the sanitizers' report at exit:
    # nothing would have been checked.
    if grep -q "ended at once" "$work/show.log"; then
        fail "the orderly end was cut short, so the sanitizers never reported"
    fi
}

case $case in
show)
    show=$1 xmrender=$2 song=$3
    startX
    startShowWithWindow "$show" SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/show.pcm"
    started=$SECONDS
    # The picture follows the show clock in every frame, so a show that
    # keeps presenting frames keeps changing the screen.
    waitFor 60 screenLit || fail "the screen stayed black"
    cp "$work/now.rgb" "$work/seen.rgb"
    for look in 1 2 3; do
        waitFor 30 screenChangedFrom "$work/seen.rgb" || fail "the picture stopped changing (look $look)"
        cp "$work/now.rgb" "$work/seen.rgb"
    done
    while [ $((SECONDS - started)) -lt 15 ]; do
        showRunning || fail "the show stopped by itself after $((SECONDS - started)) s"
        sleep 0.5
    done
    hasWindow || fail "the window went away"
    terminateShow
    [ -s "$work/show.pcm" ] || fail "nothing reached the sound device"

    # A rendering of the same song at least as long as the capture; the
    # device ran as fast as the disk driver paced it, not the wall clock.
    captured=$(stat -c %s "$work/show.pcm")
    renderSeconds=$((captured / bytesPerSecond + 2))
    "$xmrender" "$song" "$work/render.wav" --seconds "$renderSeconds" 2>"$work/xmrender.log" ||
        { cat "$work/xmrender.log" >&2; fail "xmrender failed"; }
    python3 "$checks" pcm "$work/show.pcm" "$work/render.wav" 5 || fail "the sound differs from the rendering"
    ;;
leaks)
    show=$1 suppressions=$2
    runSanitized "$show" "suppressions=$suppressions:print_suppressions=0"
    if grep -q -E 'ERROR: (LeakSanitizer|AddressSanitizer)|runtime error' "$work/show.log"; then
        fail "the sanitizers reported errors"
    fi
    ;;
song-freed)
    # Globals still point at the song when freeing it is forgotten, which
    # would hide it from an ordinary leak check; without globals as roots
    # everything still allocated at the end shows, the song included.
    show=$1
    runSanitized "$show" "use_globals=0:exitcode=0"
    python3 "$checks" song-freed "$work/show.log" || fail "the song was not freed"
    ;;
headless)
    top=$1 show=$2
    FH_SHOW=$show bash "$top/scripts/headless-show.sh" 8 "$work/out" >"$work/show.log" 2>&1 ||
        fail "headless-show.sh failed"
    for file in contact-sheet.png show.wav; do
        grep -q "^Wrote $work/out/$file " "$work/show.log" || fail "it did not say it wrote $file"
    done
    python3 "$checks" png "$work/out/contact-sheet.png" || fail "no contact sheet"
    python3 "$checks" wav "$work/out/show.wav" || fail "no sound"
    ;;
*)
    fail "unknown case"
    ;;
esac
echo "ok ($case)"
