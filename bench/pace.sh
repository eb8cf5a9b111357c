#!/usr/bin/env bash
# The full-screen show's frame rate under Mesa's llvmpipe against
# `--window 1`'s on the same screen, at 1920x1080 and at 3840x2160, in one
# run: build/pace_bench opens the display as the show does (without options,
# or as --window 1), runs its main loop and counts the frames it presents
# between show times 3 and 12. Rounds alternate the two starts on each
# screen, so that a machine busier in one moment weighs on both.
# With BEFORE_DIR, a build of other code (the present as it was), its full
# screen runs in the same rounds, for the two presents side by side.
# FH_SCREENS="3840x2160" picks the screens.
# Usage: bench/pace.sh [BUILD_DIR] [ROUNDS] [BEFORE_DIR]
set -euo pipefail
build=${1:-build}
rounds=${2:-3}
before=${3:-}
work=$(mktemp -d)
xvfbPid=""
cleanup() {
    [ -n "$xvfbPid" ] && kill -TERM "$xvfbPid" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
unset WAYLAND_DISPLAY
export LIBGL_ALWAYS_SOFTWARE=1

fpsOf() { sed -n 's/.* fps \([0-9.]*\)$/\1/p'; }
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo "machine: $(nproc) cores, load average $(cut -d ' ' -f 1-3 /proc/loadavg) at the start"
printf '%-10s %-28s %-28s %s' screen "--window 1 (frames/s)" "full screen (frames/s)" "full / window"
[ -n "$before" ] && printf '   %-28s %s' "before: full screen" "before: full / window"
printf '\n'
for size in ${FH_SCREENS:-1920x1080 3840x2160}; do
    Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
    xvfbPid=$!
    for _ in $(seq 1 150); do [ -s "$work/display" ] && break; sleep 0.2; done
    [ -s "$work/display" ] || { cat "$work/xvfb.log" >&2; exit 1; }
    export DISPLAY=":$(head -n 1 "$work/display")"
    : > "$work/window"
    : > "$work/desktop"
    : > "$work/before"
    for _ in $(seq 1 "$rounds"); do
        "$build/pace_bench" window | fpsOf >> "$work/window"
        "$build/pace_bench" desktop | fpsOf >> "$work/desktop"
        [ -z "$before" ] || "$before/pace_bench" desktop | fpsOf >> "$work/before"
    done
    window=$(median < "$work/window")
    desktop=$(median < "$work/desktop")
    printf '%-10s %-28s %-28s %s' "$size" "$window ($(paste -sd ' ' "$work/window"))" \
        "$desktop ($(paste -sd ' ' "$work/desktop"))" "$(awk -v d="$desktop" -v w="$window" 'BEGIN { printf "%.0f %%", 100 * d / w }')"
    if [ -n "$before" ]; then
        old=$(median < "$work/before")
        printf '           %-28s %s' "$old ($(paste -sd ' ' "$work/before"))" \
            "$(awk -v d="$old" -v w="$window" 'BEGIN { printf "%.0f %%", 100 * d / w }')"
    fi
    printf '\n'
    kill -TERM "$xvfbPid"
    wait "$xvfbPid" 2>/dev/null || true
    xvfbPid=""
done
echo "machine: load average $(cut -d ' ' -f 1-3 /proc/loadavg) at the end"
