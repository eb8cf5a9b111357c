#!/usr/bin/env bash
# The orderly end of the show under LeakSanitizer, in the build with
# AddressSanitizer and UndefinedBehaviorSanitizer that test.sh has just made.
set -euo pipefail
cd "$(dirname "$0")/../.."
if [ ! -x build-asan/fernhollow ]; then
    echo "tests/endtoend/stage.sh: build-asan/fernhollow is missing; test.sh builds it" >&2
    exit 1
fi
ctest --test-dir build-asan --output-on-failure -j2 -L leaks
