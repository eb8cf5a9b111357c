#!/usr/bin/env python3
"""Writes the show's song as an XM file. Every sample is synthesized here."""
import math
import struct
import sys


def xm_header(name, channels, orders, patterns, instruments, speed, bpm, restart=0):
    head = b"Extended Module: " + name.encode().ljust(20, b"\0")[:20] + b"\x1a"
    head += b"fernhollow-gen".ljust(20, b"\0") + struct.pack("<H", 0x104)
    body = struct.pack("<HHHHHHHH", len(orders), restart, channels, patterns,
                       instruments, 1, speed, bpm)
    body += bytes(orders).ljust(256, b"\0")
    return head + struct.pack("<I", 4 + len(body)) + body


def pattern(rows):
    packed = bytearray()
    for row in rows:
        for note, ins, vol, fx, param in row:
            packed += bytes([0x80 | 0x1F, note, ins, vol, fx, param])
    return struct.pack("<IBHH", 9, 0, len(rows), len(packed)) + bytes(packed)


def instrument(name, frames, loop=(0, 0, 0)):
    start, length, kind = loop
    head = struct.pack("<I", 263) + name.encode().ljust(22, b"\0")[:22] + b"\0"
    head += struct.pack("<HI", 1, 40) + bytes(96) + bytes(96) + bytes(2) + bytes(6)
    head += bytes(2) + bytes(4) + struct.pack("<H", 0) + bytes(22)
    deltas, previous = bytearray(), 0
    for value in frames:
        deltas.append((value - previous) & 0xFF)
        previous = value
    sample = struct.pack("<IIIBbBBb", len(frames), start, length, 64, 0, kind, 128, 0)
    sample += b"\0" + name.encode().ljust(22, b"\0")[:22]
    return head + sample + bytes(deltas)


def main(path):
    sine = [int(round(100 * math.sin(2 * math.pi * i / 32))) & 0xFF for i in range(32)]
    rows = [[(49 + (r % 8) * 2, 1, 0, 0, 0) if r % 4 == 0 else (0, 0, 0, 0, 0)] for r in range(16)]
    data = xm_header("fernhollow", 1, [0], 1, 1, 6, 154)
    data += pattern(rows)
    data += instrument("sine", [v if v < 128 else v - 256 for v in sine], (0, 32, 1))
    with open(path, "wb") as out:
        out.write(data)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "remix2.xm")
