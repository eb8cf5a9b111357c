#!/usr/bin/env python3
"""Silent gaps in what really reached the sound server.

usage: gaps.py RECORDING.raw XMRENDER.wav [MAX_GAP_SECONDS]

RECORDING is what a PulseAudio null sink's monitor took while the page
played (raw signed 16-bit little-endian stereo at 44100 Hz, as parec writes
it); XMRENDER.wav is the song as xmrender renders it, the sound the page
hands the device. The recording is aligned with the render at its first
sound, then followed frame by frame: a frame equal to the render's next one
(within DITHER levels: a sound server may dither its conversion from float)
moves both on; a silent frame where the render goes on is a frame of gap,
and the render waits for the sound to come back, as a starved device plays
nothing and then goes on where it was. A stretch that matches neither (sound
dropped, not delayed) is found again in the render within a second either
way, and what the render skips there is counted as skipped. Frames after the last sound (the browser closing) do not count.

Prints the gaps (their total, count and longest, and how far behind the
render the sound ended) and, with MAX_GAP_SECONDS, exits 1 when their total
is larger or the recording holds no stretch of the song.
"""
import array
import sys
import wave

RATE = 44100
DITHER = 2
# Frames that must match to take a place in the render as found.
PROBE = 64


def frames_of(data):
    samples = array.array('h')
    samples.frombytes(data[:len(data) // 4 * 4])
    if sys.byteorder != 'little':
        samples.byteswap()
    return samples


def read_render(path):
    with wave.open(path, 'rb') as w:
        return frames_of(w.readframes(w.getnframes()))


def near(a, b):
    return -DITHER <= a - b <= DITHER


def silent(samples, i):
    return near(samples[2 * i], 0) and near(samples[2 * i + 1], 0)


def same(rec, i, ref, j):
    return near(rec[2 * i], ref[2 * j]) and near(rec[2 * i + 1], ref[2 * j + 1])


def find(rec, i, ref, around, reach):
    """The place in the render where PROBE frames of the recording from i match."""
    frames_ref = len(ref) // 2
    for distance in range(reach):
        for j in (around + distance, around - distance):
            if 0 <= j and j + PROBE <= frames_ref and all(same(rec, i + k, ref, j + k) for k in range(PROBE)):
                return j
    return None


def measure(rec, ref):
    frames_rec = len(rec) // 2
    frames_ref = len(ref) // 2
    first = next((i for i in range(frames_rec) if not silent(rec, i)), None)
    if first is None or first + PROBE > frames_rec:
        return None
    last = next(i for i in range(frames_rec - 1, first - 1, -1) if not silent(rec, i) or i == first)
    ref_first = next(j for j in range(frames_ref) if not silent(ref, j))
    j = find(rec, first, ref, ref_first, RATE)
    if j is None:
        return None
    start_ref = j
    i = first
    gaps = []
    run = 0
    lost = 0
    skipped = 0
    while i <= last and j < frames_ref:
        if same(rec, i, ref, j):
            if run:
                gaps.append(run)
                run = 0
            i += 1
            j += 1
        elif silent(rec, i):
            run += 1
            i += 1
        else:
            if run:
                gaps.append(run)
                run = 0
            found = find(rec, i, ref, j, RATE) if i + PROBE <= frames_rec else None
            if found is None:
                lost += 1
                i += 1
                j += 1
            else:
                skipped += max(0, found - j)
                j = found
    if run:
        gaps.append(run)
    return {
        'played': (i - first) / RATE,
        'gaps': sum(gaps) / RATE,
        'count': len(gaps),
        'longest': max(gaps, default=0) / RATE,
        'behind': ((i - first) - (j - start_ref)) / RATE,
        'unmatched': lost / RATE,
        'skipped': skipped / RATE,
    }


def describe(result):
    return ('%.2f s played; %.3f s of silent gaps in %d (longest %.3f s); %.3f s of the song skipped; '
            'ended %.3f s behind; %.3f s matched nothing'
            % (result['played'], result['gaps'], result['count'], result['longest'], result['skipped'],
               result['behind'], result['unmatched']))


def main():
    if len(sys.argv) not in (3, 4):
        sys.exit(__doc__)
    rec = frames_of(open(sys.argv[1], 'rb').read())
    ref = read_render(sys.argv[2])
    result = measure(rec, ref)
    if result is None:
        print('FAIL: gaps: the recording holds no stretch of the song', file=sys.stderr)
        sys.exit(1)
    print('gaps: ' + describe(result))
    if len(sys.argv) == 4 and result['gaps'] > float(sys.argv[3]):
        print('FAIL: gaps: %.3f s of silence, more than %s s' % (result['gaps'], sys.argv[3]), file=sys.stderr)
        sys.exit(1)


if __name__ == '__main__':
    main()
