#!/usr/bin/env bash
# Makes a poster frame: the frame showcapture draws at show time TIME in a
# 60-frames-per-second capture, written losslessly and then as a PNG.
# Usage: tools/showcapture-poster.sh TIME OUT.png [SHOWCAPTURE]
# The README's docs/poster.png is tools/showcapture-poster.sh 13.5 docs/poster.png
set -euo pipefail
[ $# -ge 2 ] || { sed -n '2,5p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }
time=$1
out=$2
capture=${3:-$(cd "$(dirname "$0")/.." && pwd)/build/showcapture}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$capture" --lossless --out "$work/frame.mkv" --start "$time" --seconds 0.01 --fps 60 >/dev/null
ffmpeg -v error -nostdin -y -i "$work/frame.mkv" -frames:v 1 -pix_fmt rgb24 -pred mixed "$work/poster.png"
mv "$work/poster.png" "$out"
echo "Wrote $out ($(stat -c %s "$out") bytes)"
