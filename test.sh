#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the plain build,
# the unit tests again under AddressSanitizer and UndefinedBehaviorSanitizer,
# the threading tests under ThreadSanitizer, then each extra stage
# (tests/*/stage.sh: fuzzing, the Windows build, ...). Exits non-zero on any failure.
#
#   ./test.sh           everything, as CI runs it
#   ./test.sh --quick   the include order, the plain build and its unit tests only
set -euo pipefail
cd "$(dirname "$0")"

quick=0
case "${1:-}" in
    "") ;;
    --quick) quick=1 ;;
    -h|--help) sed -n '2,8p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "usage: ./test.sh [--quick]" >&2; exit 2 ;;
esac

scripts/deps.sh
jobs=$(nproc)
started=$SECONDS

configure() {
    local dir=$1; shift
    cmake -S . -B "$dir" "$@" > "$dir.configure.log" 2>&1 || { cat "$dir.configure.log"; return 1; }
}

section() { printf '\n==== %s (%s s so far) ====\n' "$*" $((SECONDS - started)); }

# The names of the tests of one label that a build directory holds.
testNames() {
    ctest --test-dir "$1" -N -L "$2" | sed -n 's/^ *Test *#[0-9]*: //p' | sort
}

# A sanitizer build compiles only what the tests of its labels run, then must
# hold every test of those labels that the plain build holds: a test program
# the selection missed would otherwise drop its tests without a word.
buildFor() {
    local dir=$1 labels=$2; shift 2
    configure "$dir" "$@"
    # shellcheck disable=SC2046
    cmake --build "$dir" -j"$jobs" --target $(scripts/label-targets.py "$dir" $labels)
}
sameTests() {
    local dir=$1 label=$2 missing
    missing=$(comm -23 <(testNames build "$label") <(testNames "$dir" "$label"))
    if [ -n "$missing" ]; then
        echo "$dir lacks tests labelled $label that the plain build has:" >&2
        echo "$missing" >&2
        return 1
    fi
}

section "include order"
# Every include points down the layers the README's Layout gives.
python3 scripts/check-layers.py

section "plain build"
configure build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$jobs"
if [ "$quick" = 1 ]; then
    ctest --test-dir build --output-on-failure -j"$jobs" -L unit -LE tsan
    section "unit tests passed (quick run: no system tests, sanitizers or stages)"
    exit 0
fi
ctest --test-dir build --output-on-failure -j"$jobs" -LE tsan

section "address and undefined-behaviour sanitizers"
# Line tables are all the sanitizers' reports need.
debugLines=(-DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCMAKE_C_FLAGS_DEBUG=-g1)
buildFor build-asan "unit leaks" "${debugLines[@]}" -DFH_SANITIZE=address,undefined
sameTests build-asan unit
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-asan --output-on-failure -j"$jobs" -L unit

section "thread sanitizer"
buildFor build-tsan tsan "${debugLines[@]}" -DFH_SANITIZE=thread
sameTests build-tsan tsan
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
    ctest --test-dir build-tsan --output-on-failure -j"$jobs" -L tsan

for stage in tests/*/stage.sh; do
    [ -e "$stage" ] || continue
    section "$stage"
    bash "$stage"
done

section "all tests passed"
