#!/usr/bin/env python3
"""Checks on what the show put on the screen and handed the sound device.

  checks.py lit SHOT.rgb LEAST           at least that share of the screen is not black
  checks.py differs A.rgb B.rgb LEAST    at least that share of the pixels differ
  checks.py pcm CAPTURE.pcm RENDER.wav MINSECONDS
                                         the captured PCM is the rendering
  checks.py wav FILE.wav                 a 16-bit stereo 44100 Hz WAV with sound
  checks.py png FILE.png                 a PNG file
  checks.py song-freed LOG               LeakSanitizer's report, made without
                                         globals as roots, holds nothing the
                                         song loader allocated

Screenshots are raw 8-bit RGB (ImageMagick's rgb: format). Each check prints
what it found and exits 0 when it holds, 1 when not, 2 on unusable input.
"""
import struct
import sys

RATE = 44100
FRAME_BYTES = 4
# SDL hands the device 1024 frames per callback; the disk driver writes each
# callback whole, silence included while the device is paused.
CALLBACK_BYTES = 1024 * FRAME_BYTES
# The show's ring: 100 blocks of 884 frames. A block the streaming thread
# failed to refill in time is heard again one ring later.
RING_BYTES = 88400 * FRAME_BYTES
# Between the reset that pauses the device and its closing, SDL may write a
# callback or two of silence; more would be sound missing at the end.
MOST_SILENT_CALLBACKS_AT_END = 4


def fail(message, code=1):
    print(message)
    sys.exit(code)


def read(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError as error:
        fail(f"cannot read {path}: {error}", 2)


def pixels(path):
    data = read(path)
    if not data or len(data) % 3:
        fail(f"{path}: {len(data)} bytes is no RGB screenshot", 2)
    return data


def lit(path):
    data = pixels(path)
    count = len(data) // 3
    black = sum(1 for i in range(0, len(data), 3) if data[i:i + 3] == b"\0\0\0")
    return (count - black) / count


def differing(path_a, path_b):
    a, b = pixels(path_a), pixels(path_b)
    if len(a) != len(b):
        fail(f"{path_a} and {path_b} differ in size", 2)
    count = len(a) // 3
    if a == b:
        return 0.0
    differ = sum(1 for i in range(0, len(a), 3) if a[i:i + 3] != b[i:i + 3])
    return differ / count


def wav_data(path):
    """The data chunk of a 16-bit stereo 44100 Hz PCM WAV file."""
    data = read(path)
    if len(data) < 12 or data[0:4] != b"RIFF" or data[8:12] != b"WAVE":
        fail(f"{path}: no RIFF WAVE header")
    at = 12
    form = None
    while at + 8 <= len(data):
        tag, size = data[at:at + 4], struct.unpack_from("<I", data, at + 4)[0]
        body = data[at + 8:at + 8 + size]
        if tag == b"fmt ":
            if len(body) < 16:
                fail(f"{path}: short fmt chunk")
            form = struct.unpack_from("<HHIIHH", body)
        elif tag == b"data":
            if form is None:
                fail(f"{path}: data before the format")
            if form != (1, 2, RATE, RATE * FRAME_BYTES, FRAME_BYTES, 16):
                fail(f"{path}: format {form}, expected 16-bit stereo PCM at {RATE} Hz")
            if len(body) != size:
                fail(f"{path}: the data chunk claims {size} bytes, {len(body)} follow")
            return body
        at += 8 + size + (size & 1)
    fail(f"{path}: no data chunk")


def seconds(byte_count):
    return byte_count / (RATE * FRAME_BYTES)


def first_difference(a, b):
    """Offset of the first byte where a and b differ, within the shorter one; None if none."""
    n = min(len(a), len(b))
    if a[:n] == b[:n]:
        return None
    low, high = 0, n   # a[:low] == b[:low], a[:high] != b[:high]
    while high - low > 1:
        middle = (low + high) // 2
        if a[:middle] == b[:middle]:
            low = middle
        else:
            high = middle
    return low


def check_pcm(capture_path, render_path, least_seconds):
    capture = read(capture_path)
    render = wav_data(render_path)
    if not capture:
        fail("nothing was captured")
    if len(capture) % CALLBACK_BYTES:
        fail(f"captured {len(capture)} bytes, not whole callbacks of {CALLBACK_BYTES}")
    silent = bytes(CALLBACK_BYTES)
    callbacks = len(capture) // CALLBACK_BYTES

    # The device plays silence until the ring is handed over, which happens
    # between two callbacks; the song may begin with silence too, so every
    # silent lead-in is tried.
    best = None
    for lead in range(callbacks):
        start = lead * CALLBACK_BYTES
        played = capture[start:]
        if len(render) < len(played):
            fail(f"the rendering holds {seconds(len(render)):.2f} s, "
                 f"the capture {seconds(len(played)):.2f} s after the lead-in: render longer")
        difference = first_difference(played, render)
        matched = len(played) if difference is None else difference
        if best is None or matched > best[1]:
            best = (lead, matched)
        if difference is None:
            tail = 0
            break
        # Sound may end early only in whole silent callbacks: the device was
        # paused by the reset before it was closed.
        end = (start + difference) // CALLBACK_BYTES
        tail = callbacks - end
        if tail <= MOST_SILENT_CALLBACKS_AT_END and all(
                capture[c * CALLBACK_BYTES:(c + 1) * CALLBACK_BYTES] == silent for c in range(end, callbacks)):
            matched = end * CALLBACK_BYTES - start
            difference = None
            break
        if capture[start:start + CALLBACK_BYTES] != silent:
            break
    if difference is not None:
        lead, matched = best
        start = lead * CALLBACK_BYTES
        at = start + matched
        message = (f"captured {seconds(len(capture)):.3f} s; after {lead} silent callbacks the capture "
                   f"equals the rendering for {seconds(matched):.3f} s, then differs at byte {at}")
        stale = matched - RING_BYTES
        if stale >= 0 and capture[at:at + 64] == render[stale:stale + 64]:
            message += (" with the sound of one ring earlier: the streaming thread fell behind "
                        "the device and a block was played again")
        fail(message)
    if seconds(matched) < least_seconds:
        fail(f"only {seconds(matched):.3f} s of the song were captured, expected {least_seconds} s at least")
    if not any(render[:matched]):
        fail("the captured span is silent")
    print(f"captured {seconds(len(capture)):.3f} s: {lead} silent callbacks before the ring, "
          f"{seconds(matched):.3f} s equal to the rendering byte for byte, {tail} silent callbacks after")


def check_wav(path):
    body = wav_data(path)
    if not body:
        fail(f"{path}: no sound at all")
    loudest = max(abs(v) for v in struct.unpack(f"<{len(body) // 2}h", body))
    if loudest == 0:
        fail(f"{path}: {seconds(len(body)):.2f} s of silence")
    print(f"{path}: {seconds(len(body)):.2f} s, loudest sample {loudest}")


def check_png(path):
    data = read(path)
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        fail(f"{path}: no PNG signature")
    if data[12:16] != b"IHDR":
        fail(f"{path}: no image header")
    width, height = struct.unpack_from(">II", data, 16)
    print(f"{path}: PNG {width}x{height}")


def leak_reports(log):
    """The allocation stacks of LeakSanitizer's report, one list of frames each."""
    reports = []
    for line in log.splitlines():
        if line.startswith(("Direct leak", "Indirect leak")):
            reports.append([])
        elif reports and line.strip().startswith("#"):
            reports[-1].append(line.strip())
    return reports


def check_song_freed(path):
    log = read(path).decode(errors="replace")
    if "ERROR: LeakSanitizer" not in log:
        fail(f"{path}: no report from LeakSanitizer, so it cannot tell")
    reports = leak_reports(log)

    def within(report, function):
        return any(f" in {function}(" in frame for frame in report)

    # The X library keeps its locale data for the whole run, reached only
    # through its globals: without it in the report the check would be blind.
    # (The show's own memory, the player with its rings, is all released.)
    if not any("libX11.so" in frame for report in reports for frame in report):
        fail("the report lacks the X library's locale data, which only a global holds: globals still count as roots")
    song = [report for report in reports if within(report, "openModule") or within(report, "loadModule")]
    if song:
        fail(f"{len(song)} allocations of the song are still there at the end, the first from:\n  "
             + "\n  ".join(song[0]))
    print(f"{len(reports)} allocations outlive the show, none of them the song's")


def main(argv):
    if len(argv) == 4 and argv[1] == "lit":
        share = lit(argv[2])
        print(f"{argv[2]}: {share:.1%} of the screen is not black")
        sys.exit(0 if share >= float(argv[3]) else 1)
    elif len(argv) == 5 and argv[1] == "differs":
        share = differing(argv[2], argv[3])
        print(f"{argv[2]} and {argv[3]}: {share:.1%} of the pixels differ")
        sys.exit(0 if share >= float(argv[4]) else 1)
    elif len(argv) == 5 and argv[1] == "pcm":
        check_pcm(argv[2], argv[3], float(argv[4]))
    elif len(argv) == 3 and argv[1] == "wav":
        check_wav(argv[2])
    elif len(argv) == 3 and argv[1] == "png":
        check_png(argv[2])
    elif len(argv) == 3 and argv[1] == "song-freed":
        check_song_freed(argv[2])
    else:
        fail(__doc__, 2)


if __name__ == "__main__":
    main(sys.argv)
