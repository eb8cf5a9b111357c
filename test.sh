#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the plain build,
# the unit tests again under AddressSanitizer and UndefinedBehaviorSanitizer,
# the threading tests under ThreadSanitizer, then each extra stage
# (tests/*/stage.sh: fuzzing, the Windows build, ...). Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh
jobs=$(nproc)

build() {
    local dir=$1; shift
    cmake -S . -B "$dir" "$@" > "$dir.configure.log" 2>&1 || { cat "$dir.configure.log"; return 1; }
    cmake --build "$dir" -j"$jobs"
}

section() { printf '\n==== %s ====\n' "$*"; }

section "plain build"
build build -DCMAKE_BUILD_TYPE=RelWithDebInfo
ctest --test-dir build --output-on-failure -j"$jobs" -LE tsan

section "address and undefined-behaviour sanitizers"
build build-asan -DCMAKE_BUILD_TYPE=Debug -DFH_SANITIZE=address,undefined
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-asan --output-on-failure -j"$jobs" -L unit

section "thread sanitizer"
build build-tsan -DCMAKE_BUILD_TYPE=Debug -DFH_SANITIZE=thread
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
    ctest --test-dir build-tsan --output-on-failure -j"$jobs" -L tsan --no-tests=ignore

for stage in tests/*/stage.sh; do
    [ -e "$stage" ] || continue
    section "$stage"
    bash "$stage"
done

section "all tests passed"
