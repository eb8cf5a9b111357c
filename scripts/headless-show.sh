#!/usr/bin/env bash
# Runs the real show under a virtual X server with Mesa's software renderer
# and SDL's disk audio driver, takes a screenshot every 2 seconds, and writes
# OUT/contact-sheet.png and OUT/show.wav (the PCM the show handed the device).
# Usage: scripts/headless-show.sh SECONDS OUTDIR
set -euo pipefail
seconds=${1:-20}
out=${2:-out}
top=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$out"
out=$(cd "$out" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

export LIBGL_ALWAYS_SOFTWARE=1
export SDL_AUDIODRIVER=disk
export SDL_DISKAUDIOFILE="$work/show.pcm"

xvfb-run -a -s "-screen 0 640x480x24" bash -c '
    set -u
    "$0"/build/fernhollow &
    show=$!
    for ((shot = 0; shot * 2 < $1; shot++)); do
        sleep 2
        import -window root "$2/shot-$(printf %02d "$shot").png" 2>/dev/null || true
    done
    kill -TERM "$show"
    wait "$show"
' "$top" "$seconds" "$work"

python3 "$top/scripts/pcm2wav.py" "$work/show.pcm" "$out/show.wav" 44100
montage "$work"/shot-*.png -tile 5x -geometry 320x240+2+2 -background black "$out/contact-sheet.png"
echo "Wrote $out/contact-sheet.png (the screen every 2 seconds)"
echo "Wrote $out/show.wav (what the show handed the sound device)"
