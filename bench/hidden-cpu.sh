#!/usr/bin/env bash
# What the show costs while it cannot be seen, beside what it costs seen, in
# one run: the show on a virtual X server under openbox, with Mesa's
# software renderer and SDL's dummy audio driver (which takes the sound at
# the real rate), its CPU time read from /proc over SECONDS seen, SECONDS
# minimised and SECONDS seen again, for the whole process and for its main
# thread (the drawing; the other threads are the sound and the renderer's).
#
#   bench/hidden-cpu.sh [BUILD_DIR] [SECONDS] [SCREEN]
#
# SCREEN defaults to 1920x1080; the figures are in per cent of one core.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
seconds=${2:-10}
screen=${3:-1920x1080}

if [ ! -x "$build/fernhollow" ]; then
    cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
    cmake --build "$build" -j2 --target fernhollow > /dev/null
fi
command -v openbox > /dev/null || scripts/deps.sh openbox

export LIBGL_ALWAYS_SOFTWARE=1 SDL_AUDIODRIVER=dummy
unset WAYLAND_DISPLAY
xvfb-run -a -s "-screen 0 ${screen}x24" bash -c '
    set -u
    build=$1 seconds=$2
    openbox --sm-disable > /dev/null 2>&1 &
    wm=$!
    for _ in $(seq 50); do
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
        sleep 0.1
    done
    "$build/fernhollow" > /dev/null 2>&1 &
    show=$!
    window=""
    for _ in $(seq 300); do
        window=$(xdotool search --onlyvisible --name "^Fernhollow" 2>/dev/null | head -n 1)
        [ -n "$window" ] && break
        sleep 0.1
    done
    [ -n "$window" ] || { echo "hidden-cpu.sh: the show opened no window" >&2; kill -KILL $show; exit 1; }
    sleep 3
    hz=$(getconf CLK_TCK)
    # utime + stime, in clock ticks, of the process or of one thread.
    ticks() { awk "{ print \$14 + \$15 }" "$1"; }
    # Per cent of one core over a stretch: process and main thread.
    measure() {
        local p0 m0 p1 m1
        p0=$(ticks /proc/$show/stat); m0=$(ticks /proc/$show/task/$show/stat)
        sleep "$seconds"
        p1=$(ticks /proc/$show/stat); m1=$(ticks /proc/$show/task/$show/stat)
        echo "$(( (p1 - p0) * 100 / (hz * seconds) )) $(( (m1 - m0) * 100 / (hz * seconds) ))"
    }
    read -r seenAll seenMain <<< "$(measure)"
    xdotool windowminimize "$window"
    sleep 1
    read -r hiddenAll hiddenMain <<< "$(measure)"
    xdotool windowactivate "$window" 2>/dev/null || xdotool windowmap "$window"
    sleep 1
    read -r againAll againMain <<< "$(measure)"
    printf "%-28s %10s %10s %14s\n" "per cent of one core" seen minimised "seen again"
    printf "%-28s %9s%% %9s%% %13s%%\n" "the whole show" "$seenAll" "$hiddenAll" "$againAll"
    printf "%-28s %9s%% %9s%% %13s%%\n" "its main thread (drawing)" "$seenMain" "$hiddenMain" "$againMain"
    if [ "$seenAll" -gt 0 ]; then
        echo "minimised, the show takes $(( hiddenAll * 100 / seenAll )) % of what it takes seen"
    fi
    xdotool key --window "$window" Escape
    wait $show
    kill $wm 2>/dev/null
' _ "$build" "$seconds"
