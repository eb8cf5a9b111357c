#!/usr/bin/env bash
# Fuzzes every tests/fuzz/*_fuzz.cpp target for 60 seconds under AddressSanitizer
# and UndefinedBehaviorSanitizer, with the XM dictionary, starting from a small
# set of seeds (the songs the module tests build, the show's song, one short
# real song) and the inputs that once failed (tests/fuzz/regressions). The
# targets run side by side, one a core.
#
# Before fuzzing, each target runs over its seeds alone and prints the
# coverage they reach; below the target's floor the stage fails, because then
# the code under test has lost its coverage counters and libFuzzer would only
# mutate at random. Any crash or sanitizer report fails the run too.
#
# FH_FUZZ_SECONDS changes the time per target, FH_FUZZ_BUILD the build
# directory (build-fuzz unless told). The target on the C library's header
# (api_fuzz) reaches code the others fuzz already, so it runs for a few
# seconds only beside them (FH_FUZZ_API_SECONDS), with a time limit per
# input from the bound its songs are held to: any song opens and renders
# its first second within one second of CPU in a plain build. Here the
# sanitizers and counters make that about twenty times slower (a song of 32
# channels whose scan runs the whole ten minutes: 0.04 s plain, 0.9 s in this
# build), so a unit that takes 10 s has broken the bound.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
seconds=${FH_FUZZ_SECONDS:-60}
declare -A targetSeconds=([api_fuzz]=${FH_FUZZ_API_SECONDS:-8})
declare -A unitTimeout=([api_fuzz]=10)
build=${FH_FUZZ_BUILD:-build-fuzz}
here=tests/fuzz

# Edges the seeds must cover, about half of what the instrumented build
# reached when the floors were set (loader 253, play 636, api 1056). Without counters
# in the loader, replayer and mixer the seeds reach only 86 and 42.
declare -A floor=([loader_fuzz]=125 [play_fuzz]=300 [api_fuzz]=500)

if ! command -v clang++ > /dev/null; then
    echo "clang++ is missing (scripts/deps.sh installs it): cannot fuzz" >&2
    exit 1
fi

CC=clang CXX=clang++ cmake -S . -B "$build" -DFH_FUZZ=ON -DFH_SANITIZE=address,undefined \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo > "$build.configure.log" 2>&1 || { cat "$build.configure.log"; exit 1; }

targets=()
for source in "$here"/*_fuzz.cpp; do
    targets+=("$(basename "$source" .cpp)")
done
cmake --build "$build" -j2 --target fuzz_seeds "${targets[@]}"

seeds="$build/seeds"
rm -rf "$seeds"
mkdir -p "$seeds"
"$build/fuzz_seeds" "$seeds"
# Kept small: big songs make every execution slow and add little that the
# short ones do not reach.
cp assets/remix2.xm "$root"/../shared/testdata/xm/mzx-bit_loader.xm "$seeds"/

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# The coverage of the last status line libFuzzer printed of the given kind.
coverageIn() {
    grep -E "^#[0-9]+[[:space:]]+$1" "$2" | tail -n 1 | sed -E 's/.* cov: ([0-9]+) .*/\1/'
}

# Each target first over its seeds alone, one after the other: the corpus of
# earlier runs would hide a loss.
for target in "${targets[@]}"; do
    mkdir -p "$build/corpus/$target" "$build/artifacts/$target" "$build/logs"
    wanted=${floor[$target]:-}
    if [ -z "$wanted" ]; then
        echo "$target has no coverage floor: add one to $0" >&2
        exit 1
    fi
    log="$build/logs/$target.seeds.log"
    "$build/$target" -runs=0 -timeout="${unitTimeout[$target]:-1200}" "$seeds" "$here/regressions" > "$log" 2>&1 || {
        cat "$log" >&2
        echo "$target failed on its seeds" >&2
        exit 1
    }
    start=$(coverageIn INITED "$log")
    echo "$target: the seeds cover $start edges (floor $wanted)"
    if [ -z "$start" ] || [ "$start" -lt "$wanted" ]; then
        echo "$target covers fewer edges from its seeds than its floor of $wanted:" \
             "is the code under test built with -fsanitize=fuzzer-no-link?" >&2
        exit 1
    fi
done

# Then the targets fuzz side by side, one a core: each libFuzzer process is
# single-threaded, so the stage takes the time of one target, not the sum.
fuzz() {
    local target=$1 log="$build/logs/$1.log" artifacts="$build/artifacts/$1"
    local time=${targetSeconds[$target]:-$seconds} limit=${unitTimeout[$target]:-1200}
    if ! "$build/$target" -max_total_time="$time" -timeout="$limit" -print_final_stats=1 -dict="$here/xm.dict" \
            -artifact_prefix="$artifacts/" "$build/corpus/$target" "$seeds" "$here/regressions" \
            > "$log" 2>&1; then
        tail -n 80 "$log" >&2
        echo "$target failed: the input is in $artifacts" >&2
        return 1
    fi
}
echo "fuzzing ${targets[*]} side by side, $seconds s each (api_fuzz ${targetSeconds[api_fuzz]} s)"
pids=()
for target in "${targets[@]}"; do
    fuzz "$target" &
    pids+=($!)
done
failed=0
for pid in "${pids[@]}"; do
    wait "$pid" || failed=1
done
[ "$failed" = 0 ] || exit 1

for target in "${targets[@]}"; do
    log="$build/logs/$target.log"
    start=$(coverageIn INITED "$build/logs/$target.seeds.log")
    reached=$(coverageIn '(NEW|REDUCE|pulse|INITED|DONE)' "$log")
    runs=$(sed -nE 's/^stat::number_of_executed_units: *([0-9]+)/\1/p' "$log")
    echo "$target: $start edges from the seeds, $reached after ${targetSeconds[$target]:-$seconds} s ($runs inputs)"
done
