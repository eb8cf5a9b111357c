#!/usr/bin/env bash
# What the desktop show's scaled present costs per frame against drawing the
# frame, side by side in one run: build/present_bench on a 1920x1080 Xvfb
# screen under Mesa's llvmpipe. The present is the copy plus the swap; the
# swap alone is measured too, since the switched display pays it as well;
# and the CPU copy the show makes instead where GL draws in software.
# FH_SCREEN=3840x2160 picks another screen size.
# Usage: bench/present.sh [BUILD_DIR] [benchmark options...]
set -euo pipefail
build=${1:-build}
shift || true
work=$(mktemp -d)
xvfbPid=""
cleanup() {
    [ -n "$xvfbPid" ] && kill -TERM "$xvfbPid" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
Xvfb -displayfd 3 -screen 0 "${FH_SCREEN:-1920x1080}x24" -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfbPid=$!
for _ in $(seq 1 150); do [ -s "$work/display" ] && break; sleep 0.2; done
[ -s "$work/display" ] || { cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(head -n 1 "$work/display")"
unset WAYLAND_DISPLAY
export LIBGL_ALWAYS_SOFTWARE=1
"$build/present_bench" --benchmark_min_time=2 "$@"
