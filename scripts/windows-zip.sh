#!/usr/bin/env bash
# Builds the Windows release zip with mingw-w64, in build-win:
# build-win/fernhollow-VERSION-win64.zip, holding fernhollow.exe (stripped and
# packed with UPX; build-win/fernhollow-unpacked.exe is the same unpacked),
# README.txt and the poster. Prints the zip's path, and nothing else on stdout.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh g++-mingw-w64-x86-64-posix upx-ucl >&2
cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake > build-win.configure.log 2>&1 ||
    { cat build-win.configure.log >&2; exit 1; }
cmake --build build-win -j"$(nproc)" --target zip > build-win.zip.log 2>&1 ||
    { cat build-win.zip.log >&2; exit 1; }
ls -t "$PWD"/build-win/fernhollow-*-win64.zip | head -n 1
