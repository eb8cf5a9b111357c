#!/usr/bin/env bash
# Installs what is missing, builds and runs the show. Without a display it
# captures the show's first 30 seconds as a video with sound, out/show.mp4,
# then runs the real show headless for 20 seconds and writes what it showed
# and played: out/contact-sheet.png (the screen every 2 seconds) and
# out/show.wav.
#
# ./run.sh --web builds the show as one web page, build-web/fernhollow.html,
# with Debian's emscripten, and serves it on 127.0.0.1 until Ctrl+C.
set -euo pipefail
cd "$(dirname "$0")"
if [ "${1:-}" = "--web" ]; then
    scripts/deps.sh emscripten
    cmake -S . -B build-web -DCMAKE_TOOLCHAIN_FILE=cmake/emscripten.cmake > build-web.configure.log 2>&1 ||
        { cat build-web.configure.log; exit 1; }
    cmake --build build-web -j"$(nproc)"
    echo
    echo "The show as one page: $PWD/build-web/fernhollow.html"
    echo "(open it from the disk, or copy it anywhere: it needs nothing else)"
    port=${PORT:-8619}
    echo "Serving it: open http://127.0.0.1:$port/fernhollow.html (Ctrl+C stops)"
    exec python3 -m http.server --bind 127.0.0.1 --directory build-web "$port"
fi
# Builds only the named programs (./test.sh builds everything). The compiler's
# output goes to build/build.log; a terminal sees one line with the progress,
# and a failed build the end of the log.
buildPrograms() {
    local line percent shown="" log=build/build.log
    [ -t 1 ] || echo "Building $* (output in $log)"
    while IFS= read -r line; do
        printf '%s\n' "$line" >&3
        if [ -t 1 ] && [[ $line =~ ^\[\ *([0-9]+)%\] ]]; then
            percent=${BASH_REMATCH[1]}
            [ "$percent" = "$shown" ] || printf '\rBuilding %s: %3d%%' "$*" "$percent"
            shown=$percent
        fi
    done 3> "$log" < <(cmake --build build -j"$(nproc)" --target "$@" 2>&1; echo "build status $?")
    if grep -q '^build status 0$' "$log"; then
        if [ -t 1 ]; then printf '\rBuilding %s: done\033[K\n' "$*"; fi
    else
        if [ -t 1 ]; then printf '\rBuilding %s: failed\033[K\n' "$*"; fi
        tail -n 40 "$log"
        exit 1
    fi
}

scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo > build.configure.log 2>&1 || { cat build.configure.log; exit 1; }

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    buildPrograms fernhollow
    exec build/fernhollow
fi
buildPrograms fernhollow showcapture

echo "No display: capturing the first 30 seconds of the show as a video."
mkdir -p out
build/showcapture --out out/show.mp4 --seconds 30
echo "Running the show headless for 20 seconds."
scripts/headless-show.sh 20 out
echo
echo "Watch out/show.mp4 in a web browser or any video player."
echo "For the whole show (about 131 seconds; a few minutes to capture):"
echo "    build/showcapture --out out/whole-show.mp4"
