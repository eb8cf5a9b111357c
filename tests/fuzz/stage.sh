#!/usr/bin/env bash
# Fuzzes every tests/fuzz/*_fuzz.cpp target for 60 seconds under AddressSanitizer
# and UndefinedBehaviorSanitizer, starting from the songs the tests build and the
# real songs in the shared test data, and the inputs that once failed
# (tests/fuzz/regressions). Targets after the loader's also start from what the
# loader's run found. Any crash or sanitizer report fails the run.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
seconds=${FH_FUZZ_SECONDS:-60}
build=build-fuzz

if ! command -v clang++ > /dev/null; then
    echo "clang++ is missing (scripts/deps.sh installs it): cannot fuzz" >&2
    exit 1
fi

CC=clang CXX=clang++ cmake -S . -B "$build" -DFH_FUZZ=ON -DFH_SANITIZE=address,undefined \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo > "$build.configure.log" 2>&1 || { cat "$build.configure.log"; exit 1; }

targets=()
for source in tests/fuzz/*_fuzz.cpp; do
    targets+=("$(basename "$source" .cpp)")
done
cmake --build "$build" -j2 --target fuzz_seeds "${targets[@]}"

seeds="$build/seeds"
rm -rf "$seeds"
mkdir -p "$seeds"
"$build/fuzz_seeds" "$seeds"
cp "$root"/../shared/testdata/xm/*.xm "$seeds"/
cp assets/remix2.xm "$seeds"/

for target in "${targets[@]}"; do
    corpus="$build/corpus/$target"
    artifacts="$build/artifacts/$target"
    mkdir -p "$corpus" "$artifacts"
    more=(tests/fuzz/regressions)
    if [ "$target" != loader_fuzz ] && [ -d "$build/corpus/loader_fuzz" ]; then
        more+=("$build/corpus/loader_fuzz")
    fi
    echo "fuzzing $target for $seconds s"
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        "$build/$target" -max_total_time="$seconds" -print_final_stats=1 \
        -artifact_prefix="$artifacts/" "$corpus" "$seeds" "${more[@]}"
done
