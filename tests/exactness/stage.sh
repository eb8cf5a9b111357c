#!/usr/bin/env bash
# The same output bits from an optimised build for newer CPUs: xmrender built
# with -O3 -march=x86-64-v3 (AVX2 and FMA) must render the show's song and the
# real songs byte for byte as the portable build in build/ does. A compiler
# free to fuse multiplies and adds would change about one sample in ten
# thousand. Needs a CPU with AVX2 and FMA to run what it builds.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
portable=${FH_PORTABLE_BUILD:-build}
build=build-v3

if ! grep -qw avx2 /proc/cpuinfo || ! grep -qw fma /proc/cpuinfo; then
    echo "this CPU has no AVX2 and FMA: an x86-64-v3 build cannot run here, nothing to compare"
    exit 0
fi
if [ ! -x "$portable/xmrender" ]; then
    echo "tests/exactness/stage.sh: $portable/xmrender is missing; test.sh builds it" >&2
    exit 1
fi

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_CXX_FLAGS_RELEASE="-O3 -march=x86-64-v3 -DNDEBUG" > "$build.configure.log" 2>&1 \
    || { cat "$build.configure.log"; exit 1; }
cmake --build "$build" -j"$(nproc)" --target xmrender

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
failed=0
for song in assets/remix2.xm "$root"/../shared/testdata/xm/*.xm; do
    name=$(basename "$song" .xm)
    "$portable/xmrender" "$song" "$out/$name.portable.wav"
    "$build/xmrender" "$song" "$out/$name.v3.wav"
    if cmp -s "$out/$name.portable.wav" "$out/$name.v3.wav"; then
        echo "same bits: $name"
    else
        differing=$(cmp -l "$out/$name.portable.wav" "$out/$name.v3.wav" | wc -l || true)
        echo "DIFFERENT: $name ($differing bytes differ between the portable and the x86-64-v3 build)" >&2
        failed=1
    fi
done
exit "$failed"
