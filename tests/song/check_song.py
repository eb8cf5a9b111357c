#!/usr/bin/env python3
"""Reads the show's song on its own (without the generator) and checks what the
show relies on: the header, the limits the loader accepts, the effects the
song is meant to use, and how long it plays before it starts again, following
the order table with speed, tempo, pattern breaks, jumps, loops and delays as
the replayer does. Prints a summary; exits non-zero on the first failed check.

Usage: check_song.py SONG.xm
"""
import struct
import sys

OUTPUT_RATE = 44100


def fail(message):
    print("FAIL:", message)
    sys.exit(1)


def read_song(data):
    if data[:17] != b"Extended Module: ":
        fail("no XM signature")
    header_size, = struct.unpack_from("<I", data, 60)
    (length, restart, channels, pattern_count, instrument_count, flags,
     speed, bpm) = struct.unpack_from("<8H", data, 64)
    orders = list(data[80:80 + min(length, 256)])
    song = dict(length=length, restart=restart, channels=channels, flags=flags, speed=speed,
                bpm=bpm, orders=orders, patterns=[], instruments=[])
    at = 60 + header_size
    for _ in range(pattern_count):
        _, _, rows, packed = struct.unpack_from("<IBHH", data, at)
        at += 9
        cells = []
        for _ in range(rows * channels if packed else 0):
            flag = data[at]
            if flag & 0x80:
                at += 1
                cell = []
                for bit in range(5):
                    if flag & (1 << bit):
                        cell.append(data[at])
                        at += 1
                    else:
                        cell.append(0)
            else:
                cell = list(data[at:at + 5])
                at += 5
            cells.append(cell)
        if not cells:
            cells = [[0] * 5 for _ in range(rows * channels)]
        song["patterns"].append(dict(rows=rows, cells=cells))
    for _ in range(instrument_count):
        size, = struct.unpack_from("<I", data, at)
        sample_count, = struct.unpack_from("<H", data, at + 27)
        instrument = dict(samples=[], volume_type=0, panning_type=0, vibrato_depth=0, fadeout=0)
        if sample_count:
            instrument["volume_type"], instrument["panning_type"] = data[at + 233], data[at + 234]
            instrument["vibrato_depth"] = data[at + 237]
            instrument["fadeout"], = struct.unpack_from("<H", data, at + 239)
        at += size
        headers = []
        for _ in range(sample_count):
            length_bytes, loop_start, loop_length = struct.unpack_from("<III", data, at)
            kind = data[at + 14]
            headers.append(dict(bytes=length_bytes, loop_start=loop_start, loop_length=loop_length,
                                loop=kind & 3, sixteen=bool(kind & 0x10)))
            at += 40
        for h in headers:
            at += h["bytes"]
        instrument["samples"] = headers
        song["instruments"].append(instrument)
    if at != len(data):
        fail(f"file has {len(data) - at} bytes after the last sample")
    return song


def play_time(song):
    """Seconds from the start to the moment the song goes back to its restart
    position, and the number of rows played."""
    samples_per_tick = lambda bpm: int(1000 / (bpm * 0.4) * OUTPUT_RATE * 0.001)
    speed, bpm = song["speed"], song["bpm"]
    order, row, next_order, next_row = 0, 0, -1, -1
    loop_start = [0] * song["channels"]
    loop_count = [0] * song["channels"]
    samples, rows_played = 0, 0
    while rows_played < 100000:
        if next_order >= 0:
            order = next_order
        if next_row >= 0:
            row = next_row
        pattern = song["patterns"][song["orders"][order]]
        if row >= pattern["rows"]:
            fail(f"order {order} enters pattern row {row} beyond its {pattern['rows']} rows")
        next_order = next_row = -1
        jump_seen, loop_to, delay = False, None, 0
        for c in range(song["channels"]):
            _, _, _, effect, p = pattern["cells"][row * song["channels"] + c]
            x, y = p >> 4, p & 15
            if effect == 0xF:
                if p < 32:
                    speed = p
                else:
                    bpm = p
            elif effect == 0xB:
                next_order, next_row, jump_seen = (p if p < song["length"] else 0), 0, True
            elif effect == 0xD:
                next_row = 10 * x + y if 10 * x + y <= 63 else 0
                if not jump_seen:
                    next_order = order + 1 if order + 1 < song["length"] else 0
            elif effect == 0xE and x == 6:
                if y == 0:
                    loop_start[c] = row
                else:
                    loop_count[c] = y if loop_count[c] == 0 else loop_count[c] - 1
                    if loop_count[c]:
                        loop_to = loop_start[c]
            elif effect == 0xE and x == 14:
                delay = y * speed
        samples += (speed + delay) * samples_per_tick(bpm)
        rows_played += 1
        if next_order >= 0 and next_order <= order and next_row >= 0:
            return samples / OUTPUT_RATE, rows_played
        if next_row == -1:
            next_row = loop_to if loop_to is not None else row + 1
            if next_row >= pattern["rows"]:
                next_row = 0
                if order + 1 >= song["length"]:
                    next_order = song["restart"]
                    return samples / OUTPUT_RATE, rows_played
                next_order = order + 1
    fail("the song never returns to its restart position")


def effects_used(song):
    used = set()
    for index in set(song["orders"]):
        for n, i, v, effect, p in song["patterns"][index]["cells"]:
            if effect == 0xE:
                used.add("E%X" % (p >> 4))
            elif effect or p:
                used.add("%X" % effect if effect < 10 else chr(ord("A") + effect - 10))
            if 0x10 <= v <= 0x50:
                used.add("volume column set")
            elif 0x60 <= v <= 0x9F:
                used.add("volume column slide")
    return used


def main(path):
    data = open(path, "rb").read()
    song = read_song(data)
    if len(data) >= 65536:
        fail(f"{len(data)} bytes, not under 64 KiB")
    if not 8 <= song["channels"] <= 32:
        fail(f"{song['channels']} channels")
    if not song["flags"] & 1:
        fail("not the linear frequency table")
    if (song["speed"], song["bpm"]) != (6, 154):
        fail(f"speed {song['speed']} and tempo {song['bpm']}")
    if not 0 < song["length"] <= 256 or song["restart"] >= song["length"]:
        fail(f"song length {song['length']}, restart {song['restart']}")
    if any(o >= len(song["patterns"]) for o in song["orders"]):
        fail("the order table names a pattern the file lacks")
    for number, instrument in enumerate(song["instruments"], 1):
        if not 1 <= len(instrument["samples"]) <= 16:
            fail(f"instrument {number} has {len(instrument['samples'])} samples")
        for s in instrument["samples"]:
            if s["loop"] and s["loop_start"] + s["loop_length"] > s["bytes"]:
                fail(f"instrument {number} loops past its sample's end")
    features = {
        "16-bit sample": any(s["sixteen"] for i in song["instruments"] for s in i["samples"]),
        "8-bit sample": any(not s["sixteen"] for i in song["instruments"] for s in i["samples"]),
        "forward loop": any(s["loop"] == 1 for i in song["instruments"] for s in i["samples"]),
        "ping-pong loop": any(s["loop"] == 2 for i in song["instruments"] for s in i["samples"]),
        "volume envelope sustain": any(i["volume_type"] & 3 == 3 for i in song["instruments"]),
        "volume envelope loop": any(i["volume_type"] & 5 == 5 for i in song["instruments"]),
        "panning envelope": any(i["panning_type"] & 1 for i in song["instruments"]),
        "fadeout": any(i["fadeout"] for i in song["instruments"]),
        "auto-vibrato": any(i["vibrato_depth"] for i in song["instruments"]),
    }
    missing = [name for name, present in features.items() if not present]
    if missing:
        fail("missing: " + ", ".join(missing))
    wanted = {"0", "1", "2", "3", "4", "7", "8", "9", "A", "C", "D", "F", "G",
              "E6", "EC", "ED", "volume column set", "volume column slide"}
    used = effects_used(song)
    if wanted - used:
        fail("effects not used: " + ", ".join(sorted(wanted - used)))
    if not used & {"E9", "R"}:
        fail("no retrigger (E9 or R)")
    seconds, rows = play_time(song)
    if seconds < 120:
        fail(f"plays {seconds:.1f} s before it restarts")
    print(f"ok: {len(data)} bytes, {song['channels']} channels, {rows} rows, "
          f"{seconds:.1f} s before restarting at order {song['restart']}")


if __name__ == "__main__":
    main(sys.argv[1])
