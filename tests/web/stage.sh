#!/usr/bin/env bash
# The show as a web page: builds build-web/fernhollow.html with Debian's
# emscripten and opens it in headless Chromium against a server bound to
# 127.0.0.1, which keeps what the page posts back (tests/web/server.py):
#   - started without a gesture, it presents frames that change, logs no GL
#     error or exception, and hands Web Audio the same PCM as xmrender
#     renders from the embedded song, sample for sample over 10 s; Escape
#     then stops it and closes its sound;
#   - where sound needs a gesture, it waits on its start screen, a click
#     there enters fullscreen and starts the sound, and leaving fullscreen
#     ends the show (tests/web/click.py, over Chromium's DevTools pipe);
#   - frames with the clock frozen at 3.2, 8, 21 and 30 s match showframe's
#     (the timeline's facts exactly, the picture within tests/web/checks.py's
#     tolerance), and with a random state that makes the mesh flicker, the
#     page draws that mesh as lines, as showframe does.
# Runs after the plain build of ./test.sh and takes showframe and xmrender
# from build/ (read only); builds them in build-webcheck when they are missing.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD

scripts/deps.sh emscripten chromium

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
cmake --build build-web -j"$(nproc)"
page=build-web/fernhollow.html
size=$(stat -c %s "$page")
echo "$page: $size bytes"
if [ "$size" -gt 614400 ]; then
    echo "FAIL: the page is over 600 KB" >&2
    exit 1
fi

tools=build
if [ ! -x build/showframe ] || [ ! -x build/xmrender ]; then
    cmake -S . -B build-webcheck -DCMAKE_BUILD_TYPE=RelWithDebInfo > build-webcheck.configure.log 2>&1 ||
        { cat build-webcheck.configure.log; exit 1; }
    cmake --build build-webcheck -j"$(nproc)" --target showframe xmrender
    tools=build-webcheck
fi

work=$(mktemp -d)
serverPid=""
browserPid=""
# Ends every process of the browser's group, waiting until the last is gone.
stopBrowser() {
    [ -n "$browserPid" ] || return 0
    kill -- "-$browserPid" 2>/dev/null || true
    wait "$browserPid" 2>/dev/null || true
    for _ in $(seq 50); do
        pgrep -g "$browserPid" > /dev/null || break
        sleep 0.1
    done
    kill -KILL -- "-$browserPid" 2>/dev/null || true
    browserPid=""
}
cleanup() {
    stopBrowser
    if [ -n "$serverPid" ]; then kill "$serverPid" 2>/dev/null || true; wait "$serverPid" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT

python3 tests/web/server.py "$root/build-web" "$work/out" "$work/port" &
serverPid=$!
for _ in $(seq 50); do [ -e "$work/port" ] && break; sleep 0.1; done
port=$(cat "$work/port")

# Opens the page with QUERY and waits (at most LIMIT seconds) for the page to
# post RESULT. Extra arguments go to Chromium, except --page-file: the page
# is then opened from the disk, not from the server.
openPage() {
    local query=$1 result=$2 limit=$3 url="http://127.0.0.1:$port/fernhollow.html"
    shift 3
    local options=()
    for option in "$@"; do
        if [ "$option" = --page-file ]; then url="file://$root/$page"; else options+=("$option"); fi
    done
    rm -rf "$work/profile"
    # A process group of its own, so that every Chromium process goes at the end.
    setsid chromium --headless --no-sandbox --disable-gpu --enable-unsafe-swiftshader --disable-quic \
        --no-first-run --disable-background-networking --disable-component-update --disable-sync \
        --user-data-dir="$work/profile" "${options[@]}" "$url?$query" \
        > "$work/chromium.log" 2>&1 &
    browserPid=$!
    local waited=0
    while [ ! -e "$work/out/$result" ] && [ "$waited" -lt $((limit * 10)) ]; do
        sleep 0.1
        waited=$((waited + 1))
    done
    stopBrowser
    if [ ! -e "$work/out/$result" ]; then
        echo "FAIL: the page ($query) posted no $result within $limit s; Chromium said:" >&2
        tail -20 "$work/chromium.log" >&2
        return 1
    fi
}

failed=0
autoplay=--autoplay-policy=no-user-gesture-required

# The running page, with 12 s of its sound captured; Escape when that is in.
openPage "test=1&capture=12" ended 90 "$autoplay"
"$tools/xmrender" assets/remix2.xm "$work/song.wav" --seconds 14
python3 tests/web/checks.py live "$work/out/live" || failed=1
python3 tests/web/checks.py pcm "$work/out/pcm" "$work/song.wav" 10 || failed=1
python3 tests/web/checks.py ended "$work/out/ended" || failed=1

# The same file opened from the disk (everything is inside it), 4 s of it.
rm -f "$work/out/live" "$work/out/ended"
openPage "test=1&capture=4&report=http://127.0.0.1:$port" ended 60 "$autoplay" --page-file
python3 tests/web/checks.py live "$work/out/live" || failed=1

# Without leave to sound, the page waits for a click; the click starts it in
# fullscreen with its sound, and leaving fullscreen ends it.
python3 tests/web/click.py "http://127.0.0.1:$port/fernhollow.html" "$work/click-profile" || failed=1

# Frozen frames against showframe's.
times=(3.2 8 21 30)
openPage "test=1&freeze=$(IFS=,; echo "${times[*]}")" frozen-done 60 "$autoplay"
python3 tests/web/checks.py errors "$work/out/frozen-done" || failed=1
export LIBGL_ALWAYS_SOFTWARE=1
for t in "${times[@]}"; do
    xvfb-run -a "$tools/showframe" --time "$t" --out "$work/showframe-$t.png"
    frame=$(ls "$work/out/frame-$t-"*)
    python3 tests/web/checks.py frame "$frame" "$work/showframe-$t.png" "$t" || failed=1
done

# Random state 1 draws two values that are 2 mod 3 first: at 30 s both the
# mesh and its mirror image flicker to wireframe.
rm -f "$work/out/frozen-done"
openPage "test=1&freeze=30&random=1" frozen-done 60 "$autoplay"
xvfb-run -a "$tools/showframe" --time 30 --random-state 1 --out "$work/showframe-wire.png"
frame=$(ls "$work/out/frame-30-"* | grep -v lines0 || true)
echo "wireframe frame: ${frame##*/}"
if [ "${frame##*/}" != "frame-30-lines2-fills0" ]; then
    echo "FAIL: the flickering meshes were not drawn as lines alone" >&2
    failed=1
else
    python3 tests/web/checks.py frame "$frame" "$work/showframe-wire.png" 30 || failed=1
fi

echo "web stage: timed part took $((SECONDS - timedStart)) s"
exit "$failed"
