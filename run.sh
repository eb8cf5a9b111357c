#!/usr/bin/env bash
# Installs what is missing, builds and runs the show. Without a display it
# runs the show headless for 20 seconds and writes what it showed and played:
# out/contact-sheet.png (the screen every 2 seconds) and out/show.wav.
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo > build.configure.log 2>&1 || { cat build.configure.log; exit 1; }
cmake --build build -j"$(nproc)"

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    exec build/fernhollow
fi

echo "No display: running the show headless for 20 seconds."
exec scripts/headless-show.sh 20 out
