#!/usr/bin/env bash
# Runs inside a virtual X server: records the null sink's monitor, starts the
# show under Wine, waits for its window, takes two screenshots a second
# apart, presses KEYS (an xdotool key name, Escape by default) and writes what
# happened into OUTDIR (exit code, window geometry, screenshots, recording).
# Usage: run-show.sh EXE OUTDIR SECONDS_BEFORE_THE_SCREENSHOTS [KEYS]
set -uo pipefail
# FH_SHOW_TITLE: the pattern of the show's window title (stage.sh sets it).
title=$FH_SHOW_TITLE
exe=$1 out=$2 playSeconds=$3 keys=${4:-Escape}

parec -d fh.monitor --raw --format=s16le --rate=44100 --channels=2 > "$out/recording.raw" &
recorder=$!

${FH_BOOST:-} wine "$exe" 2> "$out/wine.log" &
show=$!

window=""
for ((i = 0; i < 240; i++)); do
    window=$(xdotool search --onlyvisible --name "$title" 2>/dev/null | head -1)
    [ -n "$window" ] && break
    kill -0 "$show" 2>/dev/null || break
    sleep 0.25
done
if [ -z "$window" ]; then
    wait "$show"; echo "$?" > "$out/exit-code"
    echo "no show window appeared; Wine said:" >&2
    grep -v '^ALSA lib' "$out/wine.log" >&2
    kill "$recorder"; wait "$recorder" 2>/dev/null
    exit 1
fi
xdotool getwindowgeometry "$window" > "$out/geometry"

sleep "$playSeconds"
import -window root "$out/shot-1.png"
sleep 1
import -window root "$out/shot-2.png"

# Nothing else runs on this display, so the keyboard is the show's.
xdotool windowfocus "$window" 2>/dev/null
xdotool key "$keys"
for ((i = 0; i < 80; i++)); do
    kill -0 "$show" 2>/dev/null || break
    sleep 0.25
done
if kill -0 "$show" 2>/dev/null; then
    echo "the show did not end on $keys" >&2
    kill "$show"
fi
wait "$show"; echo "$?" > "$out/exit-code"
# The sound that was under way when the show ended, then silence.
sleep 1
kill "$recorder"; wait "$recorder" 2>/dev/null
exit 0
