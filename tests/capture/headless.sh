#!/usr/bin/env bash
# scripts/headless-show.sh, as run.sh runs it without a display: it writes
# the contact sheet and the WAV, says so, and keeps the show's own chatter
# (SDL's CRITICAL banner for its disk audio driver) off the user's terminal.
# Usage: headless.sh SOURCEDIR SHOW
set -uo pipefail
top=$1
show=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
    echo "FAIL: $*" >&2
    echo "--- what headless-show.sh printed:" >&2
    cat "$work/said" >&2
    exit 1
}
env -u DISPLAY -u WAYLAND_DISPLAY FH_SHOW="$show" \
    bash "$top/scripts/headless-show.sh" 2 "$work/out" >"$work/said" 2>&1 || fail "headless-show.sh failed"
for file in contact-sheet.png show.wav; do
    [ -s "$work/out/$file" ] || fail "no $file"
    grep -q "^Wrote $work/out/$file " "$work/said" || fail "it did not say it wrote $file"
done
if grep -qi "critical\|disk audio\|disk i/o" "$work/said"; then
    fail "the show's own messages reached the terminal"
fi
echo "ok"
