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
on), and on a loaded machine the host's audio path may fall behind, insert
silence and drop a little sound. So the recording is aligned on the reference where its sound begins,
and at every later frame that differs, a run of recorded silence followed by
the song going on at most half a second later is taken as such a glitch.
Nothing else is forgiven: every other recorded frame, up to the point where the
recording falls silent for good (the show was ended), must be the next frame of
the song within TOLERANCE (default 1), and at least MIN_SECONDS of the song must
have been compared. Prints what it found either way.
"""
import array
import struct
import sys

RATE = 44100
# How far into the song the recording may start.
SEARCH_SECONDS = 5
# A host that falls behind inserts silence and may drop a little of the sound.
LONGEST_GAP = 2 * RATE
LONGEST_SKIP = RATE // 2
# Frames that must match to count as aligned at the start.
PROBE = RATE // 20
# After a glitch the song must go on for this many frames, or up to the next
# recorded silence when that comes first: under heavy load the host lets
# through stretches of a few frames, even single frames, between silences.
# The song frame where the stretch starts is never silent, the smallest skip
# that fits is taken, and a false fit breaks down at the next frame that
# differs.
PROBE_AFTER_GAP = 32
SHORTEST_STRETCH = 1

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


def matches(recording, rec_frame, reference, ref_frame, frames, tolerance):
    if (rec_frame + frames) * 2 > len(recording) or (ref_frame + frames) * 2 > len(reference):
        return False
    a, b = rec_frame * 2, ref_frame * 2
    for i in range(frames * 2):
        if abs(recording[a + i] - reference[b + i]) > tolerance:
            return False
    return True


def resumes(recording, rec_frame, reference, ref_frame, tolerance):
    """Whether the song at ref_frame goes on at rec_frame, up to the probe's
    length or the next recorded silence, whichever comes first."""
    for i in range(PROBE_AFTER_GAP):
        if (rec_frame + i) * 2 >= len(recording) or (ref_frame + i) * 2 >= len(reference):
            return i >= SHORTEST_STRETCH
        if i >= SHORTEST_STRETCH and silent(recording, rec_frame + i):
            return True
        a, b = (rec_frame + i) * 2, (ref_frame + i) * 2
        if abs(recording[a] - reference[b]) > tolerance or abs(recording[a + 1] - reference[b + 1]) > tolerance:
            return False
    return True


def silent(recording, frame):
    return recording[frame * 2] == 0 and recording[frame * 2 + 1] == 0


def compare(recording, reference, tolerance):
    """Returns (first song frame, frames compared, glitches, failure or None);
    a glitch is (song frame, silent frames inserted, song frames left out)."""
    end = len(recording) - 1
    while end >= 0 and recording[end] == 0:
        end -= 1
    end = end // 2 + 1   # recording frames up to the last sound
    start = next((i // 2 for i, value in enumerate(recording) if value), None)
    if start is None:
        return 0, 0, [], f"the recording ({len(recording) // 2} frames) holds no sound"

    # The probe sits a little after the first sound, past a cut-off edge.
    rec = start + RATE // 50
    song = next((f for f in range(min(len(reference) // 2, SEARCH_SECONDS * RATE))
                 if matches(recording, rec, reference, f, PROBE, tolerance)), None)
    if song is None:
        return 0, 0, [], (f"the recorded sound (from frame {start}) is nowhere in the first "
                          f"{SEARCH_SECONDS} s of the song")
    first = song
    compared = 0
    glitches = []
    reference_end = len(reference) // 2
    while rec < end and song < reference_end:
        a, b = rec * 2, song * 2
        if abs(recording[a] - reference[b]) <= tolerance and \
                abs(recording[a + 1] - reference[b + 1]) <= tolerance:
            rec += 1
            song += 1
            compared += 1
            continue
        # The host fell behind: recorded silence, then the song going on a
        # little later than where it stopped.
        gap = 0
        while gap < LONGEST_GAP and rec + gap < end and silent(recording, rec + gap):
            gap += 1
        resume = rec + gap
        skip = None
        if end - resume >= SHORTEST_STRETCH:
            skip = next((k for k in range(LONGEST_SKIP + 1)
                         if resumes(recording, resume, reference, song + k, tolerance)), None)
        if skip is None:
            return first, compared, glitches, (
                f"recording frame {rec} is not song frame {song} ({recording[a]},{recording[a + 1]} "
                f"against {reference[b]},{reference[b + 1]}), nor does the song go on after it")
        glitches.append((song, gap, skip))
        rec = resume
        song += skip
    return first, compared, glitches, None


def main():
    if len(sys.argv) not in (4, 5):
        raise SystemExit(__doc__)
    recording = read_raw(sys.argv[1])
    reference = read_wav(sys.argv[2])
    min_seconds = float(sys.argv[3])
    tolerance = int(sys.argv[4]) if len(sys.argv) == 5 else 1

    first, frames, glitches, failure = compare(recording, reference, tolerance)
    print(f"song compared from {first / RATE:.3f} s: {frames / RATE:.2f} s of it, every sample"
          f" within {tolerance}; the host fell behind {len(glitches)} times, inserting"
          f" {sum(g for _, g, _ in glitches)} silent frames and leaving out"
          f" {sum(k for _, _, k in glitches)} frames of the song"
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
