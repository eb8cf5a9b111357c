#!/usr/bin/env bash
# The streaming thread's share of one core while the show plays its song:
# the show runs under a virtual X server with Mesa's software renderer and
# SDL's dummy audio driver (which takes the sound at the real rate), and each
# of its threads' CPU time is read from /proc before and after a stretch of
# SECONDS (after WARMUP seconds for the start-up and the pre-mix).
#
#   bench/stream-cpu.sh [BUILD_DIR] [SECONDS] [WARMUP]
#
# The streaming thread is the thread, besides the main thread, that keeps
# the program's own name (the GL driver's and SDL's threads are named) and
# wakes most often: every 5 ms, so about 200 voluntary switches a second.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
seconds=${2:-30}
warmup=${3:-5}

if [ ! -x "$build/fernhollow" ]; then
    cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
    cmake --build "$build" -j2 --target fernhollow > /dev/null
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

export LIBGL_ALWAYS_SOFTWARE=1 SDL_AUDIODRIVER=dummy
xvfb-run -a -s "-screen 0 640x480x24" bash -c '
    set -u
    build=$1 seconds=$2 warmup=$3 work=$4
    ticks=$(getconf CLK_TCK)
    # Nanoseconds on a CPU of every thread and its voluntary switches:
    # "tid name ns switches", the time from schedstat where the kernel keeps
    # it, else from the clock ticks in stat.
    sample() {
        for task in /proc/$1/task/*; do
            tid=${task##*/}
            name=$(cat "$task/comm" 2> /dev/null) || continue
            if ns=$(cut -d" " -f1 "$task/schedstat" 2> /dev/null) && [ -n "$ns" ]; then :; else
                ns=$(sed "s/.*) //" "$task/stat" | awk -v t="$ticks" "{ printf \"%.0f\", (\$12 + \$13) * 1e9 / t }")
            fi
            switches=$(awk "/^voluntary_ctxt_switches/ { print \$2 }" "$task/status" 2> /dev/null)
            echo "$tid ${name// /_} $ns ${switches:-0}"
        done
    }
    "$build/fernhollow" &
    show=$!
    sleep "$warmup"
    kill -0 "$show" || { echo "the show ended during its start-up" >&2; exit 1; }
    sample "$show" > "$work/before"
    start=$EPOCHREALTIME
    sleep "$seconds"
    sample "$show" > "$work/after"
    end=$EPOCHREALTIME
    kill -TERM "$show"; wait "$show" || true
    awk -v a="$start" -v b="$end" "BEGIN { print b - a }" > "$work/elapsed"
    echo "$show" > "$work/pid"
' bash "$build" "$seconds" "$warmup" "$work"

elapsed=$(cat "$work/elapsed")
pid=$(cat "$work/pid")
main=$(awk -v p="$pid" '$1 == p { print $2 }' "$work/before")
echo "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
printf 'CPU time of each thread over %.1f s of the show playing (percent of one core)\n' "$elapsed"
join <(sort "$work/before") <(sort "$work/after") |
    awk -v e="$elapsed" -v p="$pid" -v m="$main" '{
        # before: $3 ns, $4 switches; after: $6 ns, $7 switches
        share[$1] = ($6 - $3) / 1e7 / e
        wakes[$1] = ($7 - $4) / e
        name[$1] = $2
        order[++n] = $1
        if ($1 != p && $2 == m && wakes[$1] > best) { best = wakes[$1]; stream = $1 }
    } END {
        for (i = 1; i <= n; ++i) {
            t = order[i]
            role = t == p ? "main thread" : (t == stream ? "streaming thread" : "")
            printf "  %-8s %-16s %8.3f %%  %7.1f wake-ups/s  %s\n", t, name[t], share[t], wakes[t], role
        }
        if (stream == "") { print "no streaming thread found"; exit 1 }
        printf "streaming thread: %.3f %% of one core\n", share[stream]
    }'
