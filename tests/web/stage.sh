#!/usr/bin/env bash
# The show as a web page in the three browser engines: builds
# build-web/fernhollow.html with Debian's emscripten once, and links the same
# objects into the test page build-web/fernhollow-test.html, whose frames can
# be frozen at given show times (tests/web/frozenframes.cpp); then opens them in
# headless Chromium, in Firefox ESR (through Marionette) and in WebKitGTK's
# MiniBrowser (through WebKitWebDriver), the last two under one Xvfb, all
# three playing into one private PulseAudio server with a null sink, against
# one server bound to 127.0.0.1 that keeps what the page posts back
# (tests/web/server.py). The page that ships holds no test code: the server
# puts the tests' script (tests/web/hooks.js) into the pages it serves for
# the tests, and the stage into a copy of the page it opens from the disk.
# tests/web/engines.py lists the checks; in short, in
# each engine: the click path (fullscreen, the sound running through the
# AudioWorklet, the start screen gone from what is shown), the PCM handed to
# the device equal to xmrender's for 10 s, silent gaps in what reached the
# sound server, Escape, frames with the clock frozen against showframe's (on
# the test page; everything else on the page that ships, with the tests' script),
# and a start without WebGL showing its reason. In Chromium also the
# ScriptProcessor fallback, the page opened from the disk, and the wireframe.
# An engine that cannot be started fails the stage.
# Runs after the plain build of ./test.sh and takes showframe and xmrender
# from build/ (read only); builds them in build-webcheck when they are missing.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD

scripts/deps.sh emscripten chromium firefox-esr webkit2gtk-driver libwebkit2gtk-4.1-0 \
    gstreamer1.0-plugins-base gstreamer1.0-plugins-good xvfb pulseaudio pulseaudio-utils

# Installation, not the test: the first emcc run builds emscripten's system
# libraries for these settings into its cache, later runs find them there.
warmStart=$SECONDS
warmDir=$(mktemp -d)
echo 'int main() { return 0; }' > "$warmDir/warm.cpp"
NODE_PATH=/usr/share/nodejs emcc -O2 -sUSE_GLFW=3 -sLEGACY_GL_EMULATION=1 -sSINGLE_FILE=1 \
    -sALLOW_MEMORY_GROWTH=1 -sMINIFY_HTML=0 "$warmDir/warm.cpp" -o "$warmDir/warm.html"
rm -rf "$warmDir"
echo "emscripten's library cache ready in $((SECONDS - warmStart)) s (installation, not timed)"

timedStart=$SECONDS
cmake -S . -B build-web -DCMAKE_TOOLCHAIN_FILE=cmake/emscripten.cmake > build-web.configure.log 2>&1 ||
    { cat build-web.configure.log; exit 1; }
cmake --build build-web -j"$(nproc)" --target fernhollow fernhollow-test
page=build-web/fernhollow.html
size=$(stat -c %s "$page")
echo "$page: $size bytes"
if [ "$size" -gt 614400 ]; then
    echo "FAIL: the page is over 600 KB" >&2
    exit 1
fi
# Frames that can be frozen are the test page's alone.
if ! grep -q fhOnFrozenFrame build-web/fernhollow-test.html; then
    echo "FAIL: the test page build-web/fernhollow-test.html cannot freeze its frames" >&2
    exit 1
fi
python3 tests/web/checks.py shipped "$page"

tools=build
if [ ! -x build/showframe ] || [ ! -x build/xmrender ]; then
    cmake -S . -B build-webcheck -DCMAKE_BUILD_TYPE=RelWithDebInfo > build-webcheck.configure.log 2>&1 ||
        { cat build-webcheck.configure.log; exit 1; }
    cmake --build build-webcheck -j"$(nproc)" --target showframe xmrender
    tools=build-webcheck
fi

work=$(mktemp -d)
mkdir -p "$work/out" "$work/refs" "$work/browsers" "$work/pulse" "$work/home" "$work/disk"
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2> /dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2> /dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

python3 tests/web/server.py "$root/build-web" "$work/out" "$work/port" &
pids+=($!)
# The page as opened from the disk, with the tests' script in it.
python3 tests/web/server.py --with-hooks "$page" "$work/disk/fernhollow.html"

# One X display for Firefox, WebKit and showframe.
mkfifo "$work/display"
exec {displayFd}<> "$work/display"
Xvfb -displayfd "$displayFd" -screen 0 1280x1024x24 -nolisten tcp > "$work/xvfb.log" 2>&1 &
pids+=($!)
read -r -t 20 -u "$displayFd" display || { echo "FAIL: Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
exec {displayFd}<&-
export DISPLAY=:$display

# A sound server of our own whose only sink takes the sound at the real
# rate: Firefox keeps its context suspended with no server at all.
export PULSE_SERVER=unix:$work/pulse/native
HOME=$work/home pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no \
    --log-target=file:"$work/pulse.log" \
    -L "module-null-sink sink_name=stage rate=44100 format=s16le channels=2" \
    -L "module-native-protocol-unix auth-anonymous=1 socket=$work/pulse/native" \
    > "$work/pulse.out" 2>&1 &
pids+=($!)
for _ in $(seq 40); do
    pactl info > /dev/null 2>&1 && break
    sleep 0.25
done
pactl info > /dev/null || { echo "FAIL: PulseAudio did not start" >&2; cat "$work/pulse.out" >&2; exit 1; }
for _ in $(seq 50); do [ -e "$work/port" ] && break; sleep 0.1; done
port=$(cat "$work/port")

"$tools/xmrender" assets/remix2.xm "$work/refs/song.wav" --seconds 14
times=(3.2 8 21 30)
for t in "${times[@]}"; do
    LIBGL_ALWAYS_SOFTWARE=1 "$tools/showframe" --time "$t" --out "$work/refs/showframe-$t.png"
done
LIBGL_ALWAYS_SOFTWARE=1 "$tools/showframe" --time 30 --random-state 1 --out "$work/refs/showframe-wire.png"

enginesStart=$SECONDS
failed=0
FH_PAGE_FILE=file://$work/disk/fernhollow.html FH_GAPS_SINK=stage FH_FROZEN_PAGE="http://127.0.0.1:$port/fernhollow-test.html" \
    python3 tests/web/engines.py "http://127.0.0.1:$port/fernhollow.html" "$work/out" "$work/refs" \
    "$work/browsers" chromium firefox webkit || failed=1
echo "web stage: the three engines took $((SECONDS - enginesStart)) s, the timed part $((SECONDS - timedStart)) s"
exit "$failed"
