#!/usr/bin/env bash
# Runs inside a virtual X server, with the stage's Wine prefix and sound
# server: starts the show COUNT times in a row, each time waits for its
# window and SECONDS more, presses KEYS (alt+F4: a close request) and waits for
# the show to end. Writes each ending's exit code, one a line, to
# OUTDIR/exit-codes, and Wine's log of every ending that was not 0 to
# OUTDIR/wine-N.log. One X server and one running wineserver serve all of
# them, so an ending costs the show's own start and end, not Wine's.
# Usage: run-endings.sh EXE OUTDIR COUNT SECONDS [KEYS]
set -uo pipefail
# FH_SHOW_TITLE: the pattern of the show's window title (stage.sh sets it).
title=$FH_SHOW_TITLE
exe=$1 out=$2 count=$3 playSeconds=$4 keys=${5:-alt+F4}

: > "$out/exit-codes"
# Without a window manager on the X server Wine waits 2 s for one to take
# each fullscreen window down; left to Wine itself, the windows end at once.
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f > /dev/null 2>&1
# Wine's own processes (the desktop, services) stay up between the shows
# only while some Windows program runs: a console waiting on its input.
mkfifo "$out/keeper-input"
wine cmd.exe < "$out/keeper-input" > /dev/null 2>&1 &
keeper=$!
exec 3> "$out/keeper-input"
for ((run = 1; run <= count; run++)); do
    ${FH_BOOST:-} wine "$exe" 2> "$out/wine.log" &
    show=$!
    window=""
    for ((i = 0; i < 600; i++)); do
        window=$(xdotool search --onlyvisible --name "$title" 2>/dev/null | head -1)
        [ -n "$window" ] && break
        kill -0 "$show" 2>/dev/null || break
        sleep 0.1
    done
    if [ -n "$window" ]; then
        sleep "$playSeconds"
        xdotool windowfocus "$window" 2>/dev/null
        xdotool key "$keys"
        for ((i = 0; i < 200; i++)); do
            kill -0 "$show" 2>/dev/null || break
            sleep 0.1
        done
        if kill -0 "$show" 2>/dev/null; then
            echo "ending $run: the show did not end on $keys" >&2
            kill "$show"
        fi
    else
        echo "ending $run: no show window appeared" >&2
    fi
    wait "$show"
    code=$?
    echo "$code" >> "$out/exit-codes"
    [ "$code" = 0 ] || cp "$out/wine.log" "$out/wine-$run.log"
    # The next show must not find this one's window.
    for ((i = 0; i < 50; i++)); do
        xdotool search --onlyvisible --name "$title" > /dev/null 2>&1 || break
        sleep 0.1
    done
done
# The prefix's later users get Wine's window management back.
wine reg delete 'HKCU\Software\Wine\X11 Driver' /v Managed /f > /dev/null 2>&1
# At the end of its input the console leaves; if it has not in 5 s, it
# is ended (the stage ends the wineserver after this anyway).
exec 3>&-
for ((i = 0; i < 50; i++)); do
    kill -0 "$keeper" 2>/dev/null || break
    sleep 0.1
done
kill "$keeper" 2>/dev/null
wait "$keeper" 2>/dev/null
exit 0
