#!/usr/bin/env python3
"""Fails on any include that points up the layers or between them sideways.

The folders, lowest first; a file may include from its own folder and from
the folders below it, never from one above:

    platform < module < replayer < audio < mesh < show < shell < tools

Sub-folders belong to their folder (shell/web/ is shell, tools/showcapture/
is tools). System headers (<...>) and the generated version.h are not
checked; tests/ and bench/ sit above everything and are not checked either.

Usage: scripts/check-layers.py [SOURCE_DIR]
Prints each offending include as FILE:LINE: and exits 1 when there is any.
"""
import pathlib
import re
import sys

LAYERS = ["platform", "module", "replayer", "audio", "mesh", "show", "shell", "tools"]
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def main():
    top = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent)
    rank = {name: i for i, name in enumerate(LAYERS)}
    problems = []
    checked = 0
    for layer in LAYERS:
        for path in sorted((top / layer).rglob("*")):
            if path.suffix not in (".h", ".cpp", ".c", ".inc") or not path.is_file():
                continue
            checked += 1
            for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                target = match.group(1).split("/")[0]
                if target not in rank:
                    continue
                if rank[target] > rank[layer]:
                    problems.append(f"{path.relative_to(top)}:{number}: {layer}/ includes "
                                    f"\"{match.group(1)}\" from {target}/, which is above it")
    for problem in problems:
        print(problem)
    if checked == 0:
        print(f"check-layers: no source files under {top}", file=sys.stderr)
        return 1
    if problems:
        print(f"check-layers: {len(problems)} include(s) against the order "
              f"{' < '.join(LAYERS)}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
