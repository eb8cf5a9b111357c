#!/usr/bin/env python3
"""Finds the song in a recording of the sound device and compares the two
sample for sample.

    compare_pcm.py RECORDING.raw REFERENCE.wav MIN_SECONDS [TOLERANCE]

RECORDING.raw is signed 16-bit little-endian stereo at 44100 Hz, as parec
writes it; it starts and ends with silence (the sink before and after the
show). REFERENCE.wav is the renderer's output of the same song from its first
frame.

The sound server may leave out the first moments of the device's sound (the
sink is rewound under a new stream after its monitor has passed the silence
on), and on a loaded machine the host's audio path falls behind now and then:
it inserts silence and drops a little of the sound, sometimes every few
milliseconds for a while. So the recording is walked piece by piece: the
first piece of sound is looked up in the first seconds of the song; after
that, every recorded frame must be the next frame of the song within
TOLERANCE (default 1), except for runs of silence, after which the song may
go on up to two seconds later. Pieces of sound between two silences that are
too short to place (a few frames) are counted, not compared. At least
MIN_SECONDS of the song must have been compared. Prints what it found either
way.
"""
import array
import struct
import sys

RATE = 44100
# How far into the song the recording may start.
SEARCH_SECONDS = 5
# The first piece of sound must match this many frames where it is looked up
# in the first seconds of the song; later pieces are looked up just after
# the previous one, and must match at least SHORTEST_PIECE frames. Pieces cut
# shorter than that by silence on both sides are too short to place and are
# only counted.
FIRST_PIECE = RATE // 100
SHORTEST_PIECE = 16
# How far the song may go on past the previous piece: what the host dropped.
LONGEST_SKIP = 2 * RATE

def read_wav(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise SystemExit(f"{path}: not a WAV file")
    pos = 12
    fmt = None
    while pos + 8 <= len(data):
        tag, size = data[pos:pos + 4], struct.unpack_from("<I", data, pos + 4)[0]
        body = data[pos + 8:pos + 8 + size]
        if tag == b"fmt ":
            fmt = struct.unpack_from("<HHIIHH", body)
        elif tag == b"data":
            if fmt is None or fmt[0] != 1 or fmt[1] != 2 or fmt[2] != RATE or fmt[5] != 16:
                raise SystemExit(f"{path}: not 16-bit stereo PCM at {RATE} Hz: {fmt}")
            samples = array.array("h")
            samples.frombytes(body[:len(body) // 4 * 4])
            if sys.byteorder != "little":
                samples.byteswap()
            return samples
        pos += 8 + size + (size & 1)
    raise SystemExit(f"{path}: no data chunk")


def read_raw(path):
    samples = array.array("h")
    with open(path, "rb") as f:
        data = f.read()
    samples.frombytes(data[:len(data) // 4 * 4])
    if sys.byteorder != "little":
        samples.byteswap()
    return samples


def same(recording, rec_frame, reference, ref_frame, tolerance):
    a, b = rec_frame * 2, ref_frame * 2
    return abs(recording[a] - reference[b]) <= tolerance and \
        abs(recording[a + 1] - reference[b + 1]) <= tolerance


def matches(recording, rec_frame, reference, ref_frame, frames, tolerance):
    if (rec_frame + frames) * 2 > len(recording) or (ref_frame + frames) * 2 > len(reference):
        return False
    return all(same(recording, rec_frame + i, reference, ref_frame + i, tolerance)
               for i in range(frames))


def silent(recording, frame):
    return recording[frame * 2] == 0 and recording[frame * 2 + 1] == 0


def compare(recording, reference, tolerance):
    """Walks the recording piece by piece. Returns (first song frame, frames
    compared, glitches, frames too short to place, failure or None); a glitch
    is (song frame, silent frames inserted, song frames left out)."""
    end = len(recording) - 1
    while end >= 0 and recording[end] == 0:
        end -= 1
    end = end // 2 + 1   # recording frames up to the last sound
    song_end = len(reference) // 2

    rec = 0
    song = None          # song frame the next recorded frame should hold
    first = None
    compared = 0
    unplaced = 0
    glitches = []
    silence = 0
    while rec < end:
        if song is not None and song < song_end and same(recording, rec, reference, song, tolerance):
            rec += 1
            song += 1
            compared += 1
            continue
        if silent(recording, rec):
            silence += 1
            rec += 1
            continue
        # A piece of sound that does not go on from the last one: look it up.
        piece = 0
        while rec + piece < end and not silent(recording, rec + piece):
            piece += 1
        if song is None:
            if piece < FIRST_PIECE:
                unplaced += piece
                rec += piece
                continue
            found = next((f for f in range(min(song_end, SEARCH_SECONDS * RATE))
                          if matches(recording, rec, reference, f, FIRST_PIECE, tolerance)), None)
            if found is None:
                return None, 0, glitches, unplaced, (
                    f"the recorded sound at frame {rec} is nowhere in the first {SEARCH_SECONDS} s"
                    " of the song")
            first = song = found
            silence = 0
            continue
        if piece < SHORTEST_PIECE:
            unplaced += piece
            rec += piece
            continue
        skip = next((k for k in range(LONGEST_SKIP + 1)
                     if matches(recording, rec, reference, song + k, SHORTEST_PIECE, tolerance)), None)
        if skip is None:
            return first, compared, glitches, unplaced, (
                f"the sound at recording frame {rec} does not come from the "
                f"{LONGEST_SKIP / RATE:.0f} s of the song after song frame {song}")
        glitches.append((song, silence, skip))
        silence = 0
        song += skip
    if first is None:
        return None, 0, glitches, unplaced, "the recording holds no sound that can be placed"
    return first, compared, glitches, unplaced, None


def main():
    if len(sys.argv) not in (4, 5):
        raise SystemExit(__doc__)
    recording = read_raw(sys.argv[1])
    reference = read_wav(sys.argv[2])
    min_seconds = float(sys.argv[3])
    tolerance = int(sys.argv[4]) if len(sys.argv) == 5 else 1

    first, frames, glitches, unplaced, failure = compare(recording, reference, tolerance)
    print(f"song compared from {(first or 0) / RATE:.3f} s: {frames / RATE:.2f} s of it, every"
          f" sample within {tolerance}; the host fell behind {len(glitches)} times, inserting"
          f" {sum(g for _, g, _ in glitches)} silent frames and leaving out"
          f" {sum(k for _, _, k in glitches)} frames of the song; {unplaced} frames in pieces"
          " too short to place"
          + "".join(f"\n  at song {s / RATE:.3f} s: {g} silent, {k} left out"
                    for s, g, k in glitches[:10]))
    if failure:
        print(f"FAIL: {failure}")
        return 1
    if frames < min_seconds * RATE:
        print(f"FAIL: fewer than {min_seconds} seconds of the song compared")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
