#!/usr/bin/env bash
# Runs the real show under a virtual X server with Mesa's software renderer
# and SDL's disk audio driver, takes a screenshot every 2 seconds, and writes
# OUT/contact-sheet.png and OUT/show.wav (the PCM the show handed the device).
# Usage: scripts/headless-show.sh SECONDS OUTDIR
# FH_SHOW names the show's executable (default: build/fernhollow).
set -euo pipefail
seconds=${1:-20}
out=${2:-out}
top=$(cd "$(dirname "$0")/.." && pwd)
show=${FH_SHOW:-$top/build/fernhollow}
# The window's title: the product's name and version, as --version gives it.
title="Fernhollow $("$show" --version | cut -d " " -f 2)"
mkdir -p "$out"
out=$(cd "$out" && pwd)
work=$(mktemp -d)
xvfbPid=""
showPid=""
cleanup() {
    if [ -n "$showPid" ]; then kill -KILL "$showPid" 2>/dev/null || true; fi
    if [ -n "$xvfbPid" ]; then kill -TERM "$xvfbPid" 2>/dev/null || true; fi
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "headless-show: $*" >&2
    if [ -s "$work/show.log" ]; then
        echo "--- what the show said (last 20 lines):" >&2
        tail -n 20 "$work/show.log" >&2
    fi
    exit 1
}

# Xvfb picks a free display itself and names it on a descriptor, so this
# never races another virtual server starting at the same moment.
Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfbPid=$!
for ((tries = 0; tries < 300; tries++)); do
    [ -s "$work/display" ] && break
    kill -0 "$xvfbPid" 2>/dev/null || break
    sleep 0.1
done
[ -s "$work/display" ] || { cat "$work/xvfb.log" >&2; fail "Xvfb did not start"; }
export DISPLAY=":$(head -n 1 "$work/display")"
unset WAYLAND_DISPLAY

export LIBGL_ALWAYS_SOFTWARE=1
export SDL_AUDIODRIVER=disk
export SDL_DISKAUDIOFILE="$work/show.pcm"

# What the show says goes to a log, shown only if it fails: SDL's disk
# driver announces itself on every run with a CRITICAL line meant for
# developers, which would only alarm a user here.
"$show" >"$work/show.log" 2>&1 &
showPid=$!

# The shots count from the moment the window is up, however long a loaded
# machine takes to get there.
for ((tries = 0; ; tries++)); do
    xdotool search --onlyvisible --name "^$title\$" >/dev/null 2>&1 && break
    kill -0 "$showPid" 2>/dev/null || { wait "$showPid" || true; showPid=""; fail "the show ended before its window appeared"; }
    [ "$tries" -lt 900 ] || fail "no window titled \"$title\" appeared"
    sleep 0.2
done
for ((shot = 0; shot * 2 < seconds; shot++)); do
    sleep 2
    import -window root "$work/shot-$(printf %02d "$shot").png" 2>/dev/null || true
done

kill -TERM "$showPid" 2>/dev/null || true
code=0
wait "$showPid" || code=$?
showPid=""
[ "$code" -eq 0 ] || fail "the show ended with code $code"

python3 "$top/scripts/pcm2wav.py" "$work/show.pcm" "$out/show.wav" 44100
montage "$work"/shot-*.png -tile 5x -geometry 320x240+2+2 -background black "$out/contact-sheet.png"
echo "Wrote $out/contact-sheet.png (the screen every 2 seconds)"
echo "Wrote $out/show.wav (what the show handed the sound device)"
