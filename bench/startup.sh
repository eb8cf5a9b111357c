#!/usr/bin/env bash
# Start-up time of the show, from process start to the first presented
# frame, under a virtual X server with Mesa's software renderer and SDL's
# dummy audio driver; and beside each start, the mesh set and the pre-mix of
# the ring timed on their own (startup_parts), to give their share.
#
#   bench/startup.sh [BUILD_DIR] [RUNS]
#
# A small preloaded probe (bench/first_frame_probe.c) notes when the GL
# context exists, when the sound device opens (the scene is set up by
# then), when playback starts (song loaded, ring pre-mixed) and when the
# first frame has been presented, all from the moment the launcher starts
# the process. Prints every run and the medians.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${2:-7}

if [ ! -x "$build/fernhollow" ] || [ ! -x "$build/startup_parts" ]; then
    cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
    cmake --build "$build" -j2 --target fernhollow startup_parts > /dev/null
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cc -shared -fPIC -O2 -o "$work/probe.so" bench/first_frame_probe.c -ldl

export LIBGL_ALWAYS_SOFTWARE=1 SDL_AUDIODRIVER=dummy
xvfb-run -a -s "-screen 0 640x480x24" bash -c '
    set -u
    build=$1 runs=$2 work=$3
    for ((run = 0; run < runs; ++run)); do
        rm -f "$work/probe"
        FH_LAUNCH_EPOCH=$EPOCHREALTIME FH_PROBE_OUT="$work/probe" LD_PRELOAD="$work/probe.so" \
            "$build/fernhollow" &
        show=$!
        waited=0
        while [ ! -s "$work/probe" ] && [ $waited -lt 600 ]; do sleep 0.1; waited=$((waited + 1)); done
        kill -TERM "$show" 2> /dev/null || true
        wait "$show" 2> /dev/null || true
        [ -s "$work/probe" ] || { echo "run $run: no frame within a minute" >&2; exit 1; }
        parts=$("$build/startup_parts" 1 | awk "/^meshes/ { m = \$3 } /^pre-mix/ { p = \$3 } END { print m, p }")
        echo "$(cat "$work/probe") $parts" >> "$work/runs"
    done
' bash "$build" "$runs" "$work"

echo "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo "milliseconds from process start; meshes and pre-mix timed on their own beside each start"
printf '%4s %9s %9s %9s %11s | %8s %8s\n' run context "audio on" playing "1st frame" meshes pre-mix
awk '{ printf "%4d %9.1f %9.1f %9.1f %11.1f | %8.1f %8.1f\n", NR, $1 * 1000, $2 * 1000, $3 * 1000, $4 * 1000, $5, $6 }' \
    "$work/runs"
median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
column() { awk -v c="$1" -v s="$2" '{ print $c * s }' "$work/runs" | median; }
first=$(column 4 1000)
context=$(column 1 1000)
scene=$(awk '{ print ($2 - $1) * 1000 }' "$work/runs" | median)
song=$(awk '{ print ($3 - $2) * 1000 }' "$work/runs" | median)
frame=$(awk '{ print ($4 - $3) * 1000 }' "$work/runs" | median)
meshes=$(column 5 1)
premix=$(column 6 1)
echo
echo "medians over $runs starts (ms):"
printf '  process start to first presented frame  %8.1f\n' "$first"
printf '  start to GL context (display set-up)    %8.1f\n' "$context"
printf '  context to sound device (scene set-up)  %8.1f\n' "$scene"
printf '  device to playback (load and pre-mix)   %8.1f\n' "$song"
printf '  playback to first frame presented       %8.1f\n' "$frame"
printf '  mesh set on its own                     %8.1f  (%.0f%% of the start-up)\n' "$meshes" \
    "$(awk -v a="$meshes" -v b="$first" 'BEGIN { print 100 * a / b }')"
printf '  pre-mix of the ring on its own          %8.1f  (%.0f%% of the start-up)\n' "$premix" \
    "$(awk -v a="$premix" -v b="$first" 'BEGIN { print 100 * a / b }')"
