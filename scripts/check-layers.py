#!/usr/bin/env python3
"""Fails on any include that points up the layers or between them sideways,
and on any engine header seen from outside the engine but through the C
library's.

The folders, lowest first; a file may include from its own folder and from
the folders below it, never from one above:

    platform < module < replayer < audio < library < mesh < show < shell < tools

Sub-folders belong to their folder (shell/web/ is shell, tools/showcapture/
is tools). The C library's public header, include/fernhollow/xm.h
(included as "fernhollow/xm.h"), belongs to library/. System headers (<...>)
and the generated version.h are not checked.

The engine is module/, replayer/ and audio/. Outside them, the tools and the
benchmarks reach it only through "fernhollow/xm.h": any other engine header
there is refused. So is one in the tests, except in the areas that test the
engine itself (ENGINE_TEST_AREAS) and those that stand in for it to test a
layer above (LAYER_TEST_AREAS). The exceptions below name the files that
measure the engine's inside on purpose, and why. Tests and benchmarks sit
above every layer otherwise.

Usage: scripts/check-layers.py [SOURCE_DIR]
Prints each offending include as FILE:LINE: and exits 1 when there is any.
"""
import pathlib
import re
import sys

LAYERS = ["platform", "module", "replayer", "audio", "library", "mesh", "show", "shell", "tools"]
ENGINE = {"module", "replayer", "audio"}
# The first folder of an include that belongs to a layer of another name.
INCLUDE_FOLDERS = {"fernhollow": "library"}
# tests/<area>/ of the engine's own tests: the loader, the replayer, the
# mixer and the output stream, taken apart.
ENGINE_TEST_AREAS = {"module", "song", "playback", "voicecontrol", "mixer", "output", "perf", "soak", "fuzz",
                     "exactness", "common"}
# Areas that test a layer above the engine through the engine calls it
# makes, which the tests stand in for.
LAYER_TEST_AREAS = {
    "shell": "the start-up's calls into the output stream, in their order",
}
# Files outside the engine that may include its headers.
EXCEPTIONS = {
    "bench/mixer_bench.cpp": "measures the mixer itself, below the library",
}
SOURCE_SUFFIXES = (".h", ".cpp", ".c", ".inc")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def sources(folder):
    if not folder.is_dir():
        return []
    return [path for path in sorted(folder.rglob("*")) if path.suffix in SOURCE_SUFFIXES and path.is_file()]


def includes(path):
    for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
        match = INCLUDE.match(line)
        if match:
            name = match.group(1)
            first = name.split("/")[0]
            yield number, name, INCLUDE_FOLDERS.get(first, first)


def main():
    top = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent)
    rank = {name: i for i, name in enumerate(LAYERS)}
    problems = []
    checked = 0

    # Who may include what: (path, the layer it belongs to or None, whether
    # the engine's own headers are refused to it).
    files = []
    for layer in LAYERS:
        for path in sources(top / layer):
            files.append((path, layer, layer == "tools"))
    for path in sources(top / "include"):
        files.append((path, "library", False))
    for path in sources(top / "bench"):
        files.append((path, None, True))
    tests = top / "tests"
    if tests.is_dir():
        for area in sorted(p for p in tests.iterdir() if p.is_dir()):
            for path in sources(area):
                if area.name in ENGINE_TEST_AREAS:
                    files.append((path, None, False))
                else:
                    files.append((path, None, area.name not in LAYER_TEST_AREAS))

    for path, layer, engineRefused in files:
        checked += 1
        relative = path.relative_to(top).as_posix()
        if relative in EXCEPTIONS:
            engineRefused = False
        for number, name, target in includes(path):
            if target not in rank:
                continue
            if layer is not None and rank[target] > rank[layer]:
                problems.append(f"{relative}:{number}: {layer}/ includes \"{name}\" from {target}/, "
                                f"which is above it")
            elif engineRefused and target in ENGINE:
                problems.append(f"{relative}:{number}: includes the engine's \"{name}\": outside the engine "
                                f"only \"fernhollow/xm.h\" may be")
    for problem in problems:
        print(problem)
    if checked == 0:
        print(f"check-layers: no source files under {top}", file=sys.stderr)
        return 1
    if problems:
        print(f"check-layers: {len(problems)} include(s) against the order "
              f"{' < '.join(LAYERS)} or the engine's one door", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
