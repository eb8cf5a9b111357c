#!/usr/bin/env python3
"""Checks that a PE executable is stripped: no COFF symbol table, and no
debug sections (whose long names would live in that table's strings, so a
section named "/N" counts as one too). Usage: pecheck.py EXE"""
import struct
import sys

data = open(sys.argv[1], "rb").read()
if data[:2] != b"MZ":
    sys.exit(f"{sys.argv[1]}: not an executable")
header = struct.unpack_from("<I", data, 0x3C)[0]
if data[header:header + 4] != b"PE\0\0":
    sys.exit(f"{sys.argv[1]}: no PE header")
sections, symbolTable, symbols, optionalSize = struct.unpack_from("<2xH4xIIH", data, header + 4)
problems = []
if symbolTable or symbols:
    problems.append(f"a symbol table of {symbols} symbols at {symbolTable:#x}")
table = header + 24 + optionalSize
for i in range(sections):
    name = data[table + 40 * i:table + 40 * i + 8].rstrip(b"\0").decode("latin-1")
    if name.startswith(".debug") or name.startswith("/"):
        problems.append(f"section {name}")
for problem in problems:
    print(f"{sys.argv[1]}: {problem}")
sys.exit(1 if problems else 0)
