#!/usr/bin/env bash
# Silent gaps in the page's sound as it reaches the sound server: each
# browser plays the page as a user opens it (no test hooks; a click on its
# start screen) into a private PulseAudio null sink for SECONDS, while parec
# records the sink's monitor; tests/web/gaps.py aligns the recording with
# xmrender's render of the song and totals the silent gaps after the first
# sound. Chromium runs headless, Firefox and WebKit under one Xvfb.
#
#   bench/web-gaps.sh [PAGE_DIR] [SECONDS] [ROUNDS] [ENGINE ...]
#
# PAGE_DIR holds fernhollow.html (default build-web, built when missing);
# ENGINE is chromium, firefox or webkit (default all three). Prints, per
# engine and round, the seconds played, the total, count and longest of the
# gaps and how far behind the render the sound ended.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
pageDir=$(cd "${1:-build-web}" 2> /dev/null && pwd || echo "$root/build-web")
seconds=${2:-12}
rounds=${3:-1}
shift $(($# < 3 ? $# : 3))
engines=("$@")
[ ${#engines[@]} -gt 0 ] || engines=(chromium firefox webkit)

scripts/deps.sh chromium firefox-esr webkit2gtk-driver libwebkit2gtk-4.1-0 \
    gstreamer1.0-plugins-base gstreamer1.0-plugins-good xvfb pulseaudio pulseaudio-utils > /dev/null
if [ ! -e "$pageDir/fernhollow.html" ]; then
    scripts/deps.sh emscripten > /dev/null
    cmake -S . -B build-web -DCMAKE_TOOLCHAIN_FILE=cmake/emscripten.cmake > /dev/null
    cmake --build build-web -j2 > /dev/null
    pageDir=$root/build-web
fi
if [ ! -x build/xmrender ]; then
    cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
    cmake --build build -j2 --target xmrender > /dev/null
fi

work=$(mktemp -d)
mkdir -p "$work/out" "$work/refs" "$work/browsers" "$work/pulse" "$work/home"
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2> /dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2> /dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

python3 tests/web/server.py "$pageDir" "$work/out" "$work/port" &
pids+=($!)
mkfifo "$work/display"
exec {displayFd}<> "$work/display"
Xvfb -displayfd "$displayFd" -screen 0 1280x1024x24 -nolisten tcp > "$work/xvfb.log" 2>&1 &
pids+=($!)
read -r -t 20 -u "$displayFd" display || { echo "Xvfb did not start" >&2; exit 1; }
exec {displayFd}<&-
export DISPLAY=:$display
export PULSE_SERVER=unix:$work/pulse/native
HOME=$work/home pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no \
    --log-target=file:"$work/pulse.log" \
    -L "module-null-sink sink_name=bench rate=44100 format=s16le channels=2" \
    -L "module-native-protocol-unix auth-anonymous=1 socket=$work/pulse/native" \
    > "$work/pulse.out" 2>&1 &
pids+=($!)
for _ in $(seq 40); do
    pactl info > /dev/null 2>&1 && break
    sleep 0.25
done
for _ in $(seq 50); do [ -e "$work/port" ] && break; sleep 0.1; done
port=$(cat "$work/port")
build/xmrender assets/remix2.xm "$work/refs/song.wav" --seconds $((seconds + 5)) > /dev/null

echo "page: $pageDir/fernhollow.html, $seconds s per round"
for ((round = 1; round <= rounds; ++round)); do
    for engine in "${engines[@]}"; do
        rm -rf "$work/browsers"/*
        FH_SCENARIOS=listen FH_LISTEN_SECONDS=$seconds FH_GAPS_SINK=bench \
            python3 tests/web/engines.py "http://127.0.0.1:$port/fernhollow.html" "$work/out" "$work/refs" \
            "$work/browsers" "$engine" 2>&1 | grep -E 'reached|FAIL|after' | sed "s/^/round $round: /" || true
    done
done
