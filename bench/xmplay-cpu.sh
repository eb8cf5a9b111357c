#!/usr/bin/env bash
# CPU time of xmplay against xmp while each plays the same song in real time
# to the same sound card: a PulseAudio null sink, which takes the sound at
# the real rate (SDL's pulseaudio driver for xmplay, xmp's own for xmp, both
# at 44100 Hz, 16-bit stereo, linear interpolation for xmp). The players take
# turns, round by round; in each turn the player runs WARMUP seconds, then
# the CPU time of all its threads (from /proc) is read before and after
# SECONDS more. Two settings: nothing on a terminal (output to /dev/null,
# xmp with --quiet --nocmd), and on a terminal (under script(1), the output thrown away), where xmplay
# draws its view 20 times a second and xmp its own status line.
#
#   bench/xmplay-cpu.sh [BUILD_DIR] [SECONDS] [ROUNDS] [SONG.xm] [WARMUP]
#
# Prints, per setting, each player's CPU time per second of playing (as a
# percentage of one core; median of the rounds) and the ratio xmplay / xmp
# (median of the round-by-round ratios).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
seconds=${2:-20}
rounds=${3:-3}
song=${4:-assets/remix2.xm}
warmup=${5:-3}

scripts/deps.sh xmp pulseaudio pulseaudio-utils bsdutils > /dev/null
if [ ! -x "$build/xmplay" ]; then
    cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
    cmake --build "$build" -j2 --target xmplay > /dev/null
fi
xmplay=$(cd "$build" && pwd)/xmplay
song=$(cd "$(dirname "$song")" && pwd)/$(basename "$song")

work=$(mktemp -d)
pulse=""
cleanup() {
    [ -n "$pulse" ] && kill "$pulse" 2> /dev/null && wait "$pulse" 2> /dev/null
    rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/run" "$work/home"
export PULSE_SERVER=unix:$work/run/native
HOME=$work/home pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no \
    --log-target=file:"$work/pulse.log" \
    -L "module-null-sink sink_name=bench rate=44100 format=s16le channels=2" \
    -L "module-native-protocol-unix auth-anonymous=1 socket=$work/run/native" \
    > "$work/pulse.out" 2>&1 &
pulse=$!
for ((i = 0; i < 40; i++)); do
    pactl info > /dev/null 2>&1 && break
    sleep 0.25
done
pactl info > /dev/null || { cat "$work/pulse.out" "$work/pulse.log"; exit 1; }

# Nanoseconds on a CPU of all threads of a process.
cpuNs() {
    local total=0 ns
    for task in /proc/$1/task/*; do
        ns=$(cut -d" " -f1 "$task/schedstat" 2> /dev/null) || continue
        total=$((total + ns))
    done
    echo "$total"
}

# The CPU share (percent of one core) of a command over $seconds after
# $warmup; "terminal" runs it under script(1) on a pseudo-terminal.
measure() {
    local setting=$1; shift
    local launcher pid child before after start end
    if [ "$setting" = terminal ]; then
        script -qfec "$(printf '%q ' "$@")" /dev/null < /dev/null > /dev/null 2>&1 &
        launcher=$!
        sleep 0.5
        pid=$(pgrep -P "$launcher" | head -1)
    else
        "$@" < /dev/null > /dev/null 2>&1 &
        launcher=$!
        pid=$launcher
    fi
    sleep "$warmup"
    before=$(cpuNs "$pid"); start=$EPOCHREALTIME
    sleep "$seconds"
    after=$(cpuNs "$pid"); end=$EPOCHREALTIME
    kill -TERM "$pid" 2> /dev/null || true
    wait "$launcher" 2> /dev/null || true
    awk -v a="$before" -v b="$after" -v s="$start" -v e="$end" 'BEGIN { printf "%.4f\n", (b - a) / 1e7 / (e - s) }'
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo "song: $(basename "$song"), $rounds rounds of $seconds s after $warmup s, PulseAudio null sink"
printf '%-10s %14s %14s %16s\n' setting "xmplay % core" "xmp % core" "xmplay / xmp"
for setting in quiet terminal; do
    : > "$work/ours"; : > "$work/theirs"; : > "$work/ratios"
    for ((round = 0; round < rounds; round++)); do
        ours=$(SDL_AUDIODRIVER=pulseaudio measure "$setting" "$xmplay" "$song")
        quietly=()
        [ "$setting" = quiet ] && quietly=(--quiet --nocmd)
        theirs=$(measure "$setting" xmp --norc "${quietly[@]}" -d pulseaudio -f 44100 -i linear -b 16 "$song")
        echo "$ours" >> "$work/ours"
        echo "$theirs" >> "$work/theirs"
        awk -v a="$ours" -v b="$theirs" 'BEGIN { printf "%.3f\n", (b > 0 ? a / b : 0) }' >> "$work/ratios"
    done
    printf '%-10s %14s %14s %16s\n' "$setting" "$(median < "$work/ours")" "$(median < "$work/theirs")" \
        "$(median < "$work/ratios")"
done

# Where xmplay's time goes, in one more quiet run: its main thread (the
# view and the keys), the show's streaming thread (a look at the device
# every 5 ms, and the mixing), and SDL's audio threads.
threadNs() {
    for task in /proc/$1/task/*; do
        tid=${task##*/}
        name=$(cat "$task/comm" 2> /dev/null) || continue
        ns=$(cut -d" " -f1 "$task/schedstat" 2> /dev/null) || continue
        if [ "$tid" = "$1" ]; then part=main; elif [[ $name == SDL* || $name == Pulse* ]]; then part=sdl; else part=stream; fi
        echo "$tid $part $ns"
    done | sort
}
SDL_AUDIODRIVER=pulseaudio "$xmplay" "$song" < /dev/null > /dev/null 2>&1 &
pid=$!
sleep "$warmup"
threadNs "$pid" > "$work/before"; start=$EPOCHREALTIME
sleep "$seconds"
threadNs "$pid" > "$work/after"; end=$EPOCHREALTIME
kill -TERM "$pid" 2> /dev/null || true
wait "$pid" 2> /dev/null || true
join "$work/before" "$work/after" | awk -v s="$start" -v e="$end" '
    { share[$2] += ($5 - $3) / 1e7 / (e - s) }
    END { printf "xmplay, quiet, by thread (%% core): main %.4f, streaming %.4f, SDL audio %.4f\n",
          share["main"], share["stream"], share["sdl"] }'
