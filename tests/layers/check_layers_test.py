#!/usr/bin/env python3
"""scripts/check-layers.py on small trees made here: each case a tree of a
few files, the includes it must let through and the ones it must refuse.
A refusal must say where (FILE:LINE) and end with status 1; a tree it lets
through must give status 0 and print nothing.

    check_layers_test.py SCRIPT"""
import pathlib
import subprocess
import sys
import tempfile

# (name, {file: [included names]}, offending "file:line" expected, or none)
CASES = [
    ("down the layers and the public header",
     {"platform/failure.h": [],
      "module/song.cpp": ["platform/failure.h", "module/song.h"],
      "audio/mixer.cpp": ["replayer/voice.h", "module/song.h"],
      "library/xm.cpp": ["fernhollow/xm.h", "audio/engine.h"],
      "include/fernhollow/xm.h": [],
      "tools/xmrender.cpp": ["fernhollow/xm.h", "platform/failure.h", "tools/shared/toolkit.h", "version.h"],
      "bench/render_bench.cpp": ["fernhollow/xm.h", "mesh/mesh.h"],
      "tests/playback/engine_test.cpp": ["audio/engine.h", "audio/ring.h"],
      "tests/shell/entry_test.cpp": ["audio/output.h", "shell/entry.h"],
      "tests/capture/capture_test.cpp": ["fernhollow/xm.h", "show/scene.h"]},
     []),
    ("one layer up", {"module/song.cpp": ["module/song.h", "replayer/state.h"]}, ["module/song.cpp:2"]),
    ("the library from below", {"audio/engine.cpp": ["fernhollow/xm.h"]}, ["audio/engine.cpp:1"]),
    ("the library includes the show", {"library/xm.cpp": ["audio/engine.h", "mesh/mesh.h"]}, ["library/xm.cpp:2"]),
    ("a tool through the engine's door", {"tools/xmrender.cpp": ["fernhollow/xm.h", "audio/engine.h"]},
     ["tools/xmrender.cpp:2"]),
    ("a tool at the ring", {"tools/xmplay/view.h": ["audio/ring.h"]}, ["tools/xmplay/view.h:1"]),
    ("a benchmark at the loader", {"bench/load_bench.cpp": ["module/xmloader.h"]}, ["bench/load_bench.cpp:1"]),
    ("a test outside the engine's areas",
     {"tests/capture/capture_test.cpp": ["show/scene.h", "replayer/state.h"]}, ["tests/capture/capture_test.cpp:2"]),
    ("several at once, each named",
     {"tools/a.cpp": ["module/song.h"], "shell/b.cpp": ["tools/shared/toolkit.h"]},
     ["tools/a.cpp:1", "shell/b.cpp:1"]),
]


def make_tree(top, files):
    for name, included in files.items():
        path = top / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text("".join('#include "%s"\n' % target for target in included) + "int x;\n")


def main():
    script = sys.argv[1]
    failures = []
    for name, files, expected in CASES:
        with tempfile.TemporaryDirectory(prefix="layers-") as work:
            top = pathlib.Path(work)
            make_tree(top, files)
            result = subprocess.run([sys.executable, script, str(top)], capture_output=True, text=True)
        printed = [line for line in result.stdout.splitlines() if line]
        named = sorted(line.split(": ")[0] for line in printed)
        if sorted(expected) != named:
            failures.append("%s: expected %s refused, it printed %r" % (name, expected or "nothing", printed))
        if result.returncode != (1 if expected else 0):
            failures.append("%s: status %d with %d problem(s) printed" % (name, result.returncode, len(printed)))
    # A folder with no sources at all is a wrong path, not a clean tree.
    with tempfile.TemporaryDirectory(prefix="layers-") as work:
        result = subprocess.run([sys.executable, script, work], capture_output=True, text=True)
        if result.returncode == 0:
            failures.append("an empty tree passed")
    for failure in failures:
        print("FAILED " + failure)
    print("%d cases, %d failures" % (len(CASES) + 1, len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
