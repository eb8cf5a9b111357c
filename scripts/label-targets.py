#!/usr/bin/env python3
"""Prints the build targets that the tests of the given labels run, for a
configured (not necessarily built) build directory, so that a sanitizer build
compiles only what its tests need.

Usage: scripts/label-targets.py BUILD_DIR LABEL [LABEL ...]

A test registered with add_test names its programs as its command or among its
arguments, as paths of the build directory. An executable whose gtest cases are
discovered once it is built carries its labels in the discovery step of its
build rules. Exits with 1 when no target matches, which would be a broken
registration rather than an empty label.
"""
import os
import re
import sys


def quoted_tokens(text):
    return [m.group(1) or m.group(2) for m in re.finditer(r'"((?:[^"\\]|\\.)*)"|\[=\[(.*?)\]=\]', text)]


def is_target(build, name):
    return os.path.isdir(os.path.join(build, "CMakeFiles", name + ".dir"))


def added_tests(build, labels):
    """Targets of the add_test tests carrying one of the labels."""
    testfile = os.path.join(build, "CTestTestfile.cmake")
    commands, test_labels = {}, {}
    with open(testfile, encoding="utf-8") as f:
        for line in f:
            if line.startswith("add_test("):
                tokens = quoted_tokens(line)
                commands[tokens[0]] = tokens[1:]
            elif line.startswith("set_tests_properties("):
                name = quoted_tokens(line)[0]
                found = re.search(r'\bLABELS "([^"]*)"', line)
                if found:
                    test_labels[name] = found.group(1).split(";")
    root = os.path.realpath(build)
    targets = set()
    for name, tokens in commands.items():
        if not set(test_labels.get(name, [])) & labels:
            continue
        for token in tokens:
            path = os.path.realpath(token) if os.path.isabs(token) else None
            if path and os.path.dirname(path) == root and is_target(build, os.path.basename(path)):
                targets.add(os.path.basename(path))
    return targets


def discovered_tests(build, labels):
    """Executables whose discovered gtest cases carry one of the labels."""
    targets = set()
    rules = os.path.join(build, "CMakeFiles")
    for entry in os.listdir(rules):
        if not entry.endswith(".dir"):
            continue
        makefile = os.path.join(rules, entry, "build.make")
        if not os.path.isfile(makefile):
            continue
        with open(makefile, encoding="utf-8", errors="replace") as f:
            text = f.read()
        for found in re.finditer(r'TEST_PROPERTIES=LABELS;([^" ]*)', text):
            # The labels run up to the next property name, which is upper case.
            values = []
            for value in found.group(1).split(";"):
                if re.fullmatch(r"[A-Z_]+", value):
                    break
                values.append(value)
            if set(values) & labels:
                targets.add(entry[: -len(".dir")])
    return targets


def main():
    if len(sys.argv) < 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    build, labels = sys.argv[1], set(sys.argv[2:])
    targets = sorted(added_tests(build, labels) | discovered_tests(build, labels))
    if not targets:
        print(f"no build target runs a test labelled {' or '.join(sorted(labels))} in {build}", file=sys.stderr)
        return 1
    print(" ".join(targets))
    return 0


if __name__ == "__main__":
    sys.exit(main())
