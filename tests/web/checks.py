#!/usr/bin/env python3
"""Checks what the page posted back against the native tools' output.

usage:
  checks.py frame WEB.rgba SHOWFRAME.png TIME   one frozen frame against showframe's
  checks.py pcm WEB.pcm XMRENDER.wav SECONDS    the sound the page handed Web Audio
  checks.py live LIVE.json                      the running page's report
  checks.py ended ENDED.json                    the page after Escape
  checks.py errors REPORT.json                  a report that must list no errors
  checks.py shipped PAGE.html                   the page that ships carries no test code

Exits 1 with a line on stderr for each check that fails.
"""
import json
import subprocess
import sys
import wave

WIDTH, HEIGHT = 640, 480

# Two software renderers (SwiftShader behind the page's WebGL, Mesa's
# llvmpipe behind showframe) draw the same geometry with their own rules for
# which pixels an edge or a line covers and their own rounding of
# interpolated colours and texture coordinates. With nearest-texel sampling,
# texture detail finer than a pixel (the tunnel's dots at 30 s, the logo on
# far panels) then picks other texels along whole stretches: single pixels
# differ fully, and the moire bands they form (up to about 20 pixels wide)
# fall elsewhere, while the picture is the same. Measured on this machine:
# 23% of the pixels at 30 s differ by more than 24 levels, yet no 32x32
# block's mean differs by more than 10.5 levels in any channel, and no block
# at all differs at 3.2, 8 or 21 s. So the pictures are compared as means of
# 32x32 blocks: a block counts as different when a channel's mean is more
# than BLOCK_SLACK levels apart, and at most MAX_DIFFERENT of the 300 blocks
# may be. A missing or misplaced part, a wrong texture, colour or blend, or a
# mesh filled instead of lined moves whole blocks far more than that.
BLOCK = 32
BLOCK_SLACK = 12
MAX_DIFFERENT = 0.02

failures = []


def fail(message):
    failures.append(message)
    print('FAIL: ' + message, file=sys.stderr)


def read_web_frame(path):
    """glReadPixels order (bottom row first, RGBA) to top-down RGB."""
    data = open(path, 'rb').read()
    if len(data) != WIDTH * HEIGHT * 4:
        fail('%s: %d bytes, not a 640x480 RGBA frame' % (path, len(data)))
        return None
    rows = []
    for y in range(HEIGHT - 1, -1, -1):
        row = data[y * WIDTH * 4:(y + 1) * WIDTH * 4]
        rgb = bytearray(WIDTH * 3)
        rgb[0::3] = row[0::4]
        rgb[1::3] = row[1::4]
        rgb[2::3] = row[2::4]
        rows.append(bytes(rgb))
    return b''.join(rows)


def read_png(path):
    return subprocess.run(['convert', path, '-alpha', 'off', '-depth', '8', 'rgb:-'],
                          check=True, capture_output=True).stdout


def block_means(rgb):
    """Mean red, green and blue of each block, row by row."""
    blocks = []
    for by in range(0, HEIGHT, BLOCK):
        sums = [[0, 0, 0] for _ in range(WIDTH // BLOCK)]
        for y in range(by, by + BLOCK):
            row = rgb[y * WIDTH * 3:(y + 1) * WIDTH * 3]
            for channel in range(3):
                values = row[channel::3]
                for bx in range(WIDTH // BLOCK):
                    sums[bx][channel] += sum(values[bx * BLOCK:(bx + 1) * BLOCK])
        blocks.extend([value / (BLOCK * BLOCK) for value in block] for block in sums)
    return blocks


def black_columns(rgb):
    """How many columns from the left are entirely black."""
    count = 0
    for x in range(WIDTH):
        if any(rgb[(y * WIDTH + x) * 3:(y * WIDTH + x) * 3 + 3] != b'\0\0\0' for y in range(HEIGHT)):
            break
        count += 1
    return count


def black_rows_at_bottom(rgb):
    count = 0
    for y in range(HEIGHT - 1, -1, -1):
        if rgb[y * WIDTH * 3:(y + 1) * WIDTH * 3].count(0) != WIDTH * 3:
            break
        count += 1
    return count


# The timeline's facts at these times, exactly: the shake moves the
# viewport 33 columns right at 3.2 s, the sway 17 rows up at 30 s.
FACTS = {
    3.2: ('black columns at the left', black_columns, 33),
    30.0: ('black rows at the bottom', black_rows_at_bottom, 17),
}


def check_frame(web_path, png_path, time, engine='page'):
    web = read_web_frame(web_path)
    native = read_png(png_path)
    if web is None:
        return
    if len(native) != len(web):
        fail('%s: showframe image is not 640x480' % png_path)
        return
    web_blocks = block_means(web)
    native_blocks = block_means(native)
    different = sum(1 for a, b in zip(web_blocks, native_blocks)
                    if max(abs(x - y) for x, y in zip(a, b)) > BLOCK_SLACK)
    share = different / len(web_blocks)
    worst = max(max(abs(x - y) for x, y in zip(a, b)) for a, b in zip(web_blocks, native_blocks))
    print('%s t=%g: %.2f%% of %dx%d blocks differ by more than %d levels (largest %.1f)'
          % (engine, time, 100 * share, BLOCK, BLOCK, BLOCK_SLACK, worst))
    if share > MAX_DIFFERENT:
        fail('%s t=%g: %.2f%% of blocks differ (at most %.0f%%)'
             % (engine, time, 100 * share, 100 * MAX_DIFFERENT))
    for key, (what, measure, expected) in FACTS.items():
        if abs(key - time) < 1e-6:
            for name, picture in ((engine, web), ('showframe', native)):
                got = measure(picture)
                print('t=%g: %s, %s: %d' % (time, name, what, got))
                if got != expected:
                    fail('t=%g: %s has %d %s, not %d' % (time, name, got, what, expected))


def read_wav_frames(path):
    with wave.open(path, 'rb') as w:
        if w.getnchannels() != 2 or w.getsampwidth() != 2 or w.getframerate() != 44100:
            fail('%s is not 16-bit stereo 44100 Hz' % path)
            return b''
        return w.readframes(w.getnframes())


def first_sound(data):
    """Byte offset of the first frame that is not silent."""
    for i in range(0, len(data) - 3, 4):
        if data[i:i + 4] != b'\0\0\0\0':
            return i
    return len(data)


def check_pcm(web_path, wav_path, seconds):
    web = open(web_path, 'rb').read()
    native = read_wav_frames(wav_path)
    lead = first_sound(web)
    start = first_sound(native)
    print('pcm: %d frames of silence lead the page\'s sound, %d the renderer\'s' % (lead // 4, start // 4))
    need = int(seconds * 44100) * 4
    page = web[lead:lead + need]
    reference = native[start:start + need]
    if len(page) < need or len(reference) < need:
        fail('pcm: only %.2f s of page sound and %.2f s of rendered sound after the lead, %g s wanted'
             % (len(page) / 4 / 44100, len(reference) / 4 / 44100, seconds))
        return
    if page != reference:
        first = next(i for i in range(0, need, 2) if page[i:i + 2] != reference[i:i + 2])
        fail('pcm: the page\'s sound differs from the renderer\'s from frame %d (%.3f s after the lead)'
             % (first // 4, first / 4 / 44100))
    else:
        print('pcm: %g s equal sample for sample' % seconds)


def check_live(path, audio_kind=None):
    report = json.load(open(path))
    errors = report['errors']
    if errors:
        fail('live page logged: ' + ' | '.join(errors[:5]))
    frames = report['frames']
    distinct = len(set(report['pictures']))
    draws = sorted(report['drawTimes'])
    intervals = sorted(report['intervals'])
    median = lambda values: values[len(values) // 2] if values else 0
    print('live: %d frames, %d distinct of %d pictures sampled a second apart; '
          'drawing a frame takes %.1f ms (median), frames %.1f ms apart (median); sample rate %d'
          % (frames, distinct, len(report['pictures']), median(draws), median(intervals), report['sampleRate']))
    if frames < 20:
        fail('live: only %d frames presented' % frames)
    if distinct < 3:
        fail('live: the pictures did not change (%d distinct)' % distinct)
    if report['sampleRate'] != 44100:
        fail('live: Web Audio runs at %d Hz' % report['sampleRate'])
    kind = report.get('audioKind', '')
    print('live: played through %r, %d frames of silence for want of sound' % (kind, report.get('starved', 0)))
    if audio_kind and kind != audio_kind:
        fail('live: played through %r, not %r' % (kind, audio_kind))
    # The queue is kept a second ahead: a worklet left without sound means
    # the page's thread did not keep it filled.
    if report.get('starved', 0) > 0.1 * 44100:
        fail('live: the worklet went %.3f s without sound' % (report['starved'] / 44100))


def check_ended(path):
    report = json.load(open(path))
    if not report['audioClosed']:
        fail('after Escape the page still holds its audio context (%s)' % report.get('contextState', 'open'))
    elif not report['errors']:
        print('ended: Escape stopped the show and closed its sound')
    if report['errors']:
        fail('page logged: ' + ' | '.join(report['errors'][:5]))


def check_errors(path):
    errors = json.load(open(path))['errors']
    if errors:
        fail('page logged: ' + ' | '.join(errors[:5]))


# What only tests use, and so must not be in the page that ships: the tests'
# script (hooks.js) and the test page's frames (frozenframes.cpp) bring it.
TEST_ONLY = [
    ('location.search', 'reads parameters from its URL'),
    ('URLSearchParams', 'reads parameters from its URL'),
    ("'test'", 'has a test parameter'),
    ('nowebgl', 'can be told to go without WebGL'),
    ('noworklet', 'can be told to go without AudioWorklet'),
    ('fhNoWorklet', 'can be told to go without AudioWorklet'),
    ("'capture'", 'can capture its sound for a test'),
    ("'report'", 'can be told where to report'),
    ('/result/', 'posts results to a test server'),
    ('sendBeacon', 'posts results as it is left'),
    ('fhTest', 'has the test reports'),
    ('fhPageContext', 'hands its audio context to tests'),
    ("'freeze'", 'can freeze its frames'),
    ('fhOnFrozenFrame', 'can freeze its frames'),
]


def check_shipped(path):
    page = open(path, encoding='utf-8', errors='replace').read()
    found = [(text, why) for text, why in TEST_ONLY if text in page]
    for text, why in found:
        fail('%s %s (it holds %s)' % (path, why, text))
    if not found:
        print('shipped: %s holds no test code' % path)


def main():
    kind = sys.argv[1]
    if kind == 'frame':
        check_frame(sys.argv[2], sys.argv[3], float(sys.argv[4]))
    elif kind == 'pcm':
        check_pcm(sys.argv[2], sys.argv[3], float(sys.argv[4]))
    elif kind == 'live':
        check_live(sys.argv[2])
    elif kind == 'ended':
        check_ended(sys.argv[2])
    elif kind == 'errors':
        check_errors(sys.argv[2])
    elif kind == 'shipped':
        check_shipped(sys.argv[2])
    else:
        sys.exit(__doc__)
    sys.exit(1 if failures else 0)


if __name__ == '__main__':
    main()
