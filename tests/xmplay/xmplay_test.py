#!/usr/bin/env python3
"""xmplay run as people run it: on SDL's disk driver, whose file holds what
the device was handed, and on a pseudo-terminal for the view and the keys.

    xmplay_test.py CASE XMPLAY XMRENDER TESTDATA_DIR

Each CASE is one CTest test (see tests.cmake)."""
import fcntl
import os
import re
import select
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time

RATE = 44100
BLOCK_FRAMES = 884
# SDL's disk driver writes one callback at a time (xmplay asks for 8192
# frames: tools/xmplay/device.h); device silence (before the first sound is
# queued, while paused) comes in whole ones.
CALLBACK_FRAMES = 8192
CHUNK = CALLBACK_FRAMES * 4
# A part cut short by a jump or the next song must have been heard for this
# many bytes at least (8192 frames, about 0.19 s).
LEAST_HEARD = 8192 * 4


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def is_silent(data):
    return data.count(0) == len(data)


def wav_data(path):
    with open(path, "rb") as f:
        wav = f.read()
    at = 12
    while at + 8 <= len(wav):
        size = struct.unpack_from("<I", wav, at + 4)[0]
        if wav[at:at + 4] == b"data":
            return wav[at + 8:at + 8 + size]
        at += 8 + size + (size & 1)
    raise Failure("no data chunk in " + path)


class Case:
    def __init__(self, xmplay, xmrender, testdata, work):
        self.xmplay = xmplay
        self.xmrender = xmrender
        self.testdata = testdata
        self.work = work

    def song(self, name):
        return os.path.join(self.testdata, name)

    def path(self, name):
        return os.path.join(self.work, name)

    def render(self, song, *arguments):
        """xmrender's PCM for the song, as bytes."""
        out = self.path("render.wav")
        subprocess.run([self.xmrender, song, out, *arguments], check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        return wav_data(out)

    def trace_rows(self, song, frames):
        """(order, row) of every tick xmrender starts before `frames`."""
        seconds = "%.9f" % ((frames + 0.5) / RATE)
        result = subprocess.run([self.xmrender, song, self.path("trace.wav"), "--trace", "--seconds", seconds],
                                check=True, capture_output=True, text=True)
        rows = []
        for line in result.stdout.splitlines():
            fields = line.split()
            rows.append((int(fields[0]), int(fields[1])))
        return rows

    def disk_env(self, capture, delay=None):
        env = dict(os.environ, SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=capture)
        if delay is not None:
            env["SDL_DISKAUDIODELAY"] = str(delay)
        return env

    def run_piped(self, arguments, env, timeout=60):
        result = subprocess.run([self.xmplay, *arguments], env=env, stdin=subprocess.DEVNULL,
                                capture_output=True, text=True, timeout=timeout)
        return result.returncode, result.stdout, our_lines(result.stderr)


def our_lines(stderr):
    # The disk driver announces itself on stderr; the rest is xmplay's.
    return [line for line in stderr.splitlines() if not line.startswith("CRITICAL:")]


# --- what the device was handed -------------------------------------------------

def match_capture(capture, parts):
    """Walks the capture a callback at a time against `parts`, a list of
    (name, pcm, whole): each part's PCM must follow in order, sample for
    sample, with only whole callbacks of silence between and inside them (a
    pause); a part that is not whole may stop early at a callback boundary (a
    jump or the next song cut it short). After a part's end the rest of its
    callback is silent, and so is everything after the last part."""
    at = 0
    for name, pcm, whole in parts:
        done = 0
        while done < len(pcm):
            chunk = capture[at:at + CHUNK]
            if not chunk:
                check(not whole and done > 0, "%s: the capture ends %d bytes into it" % (name, done))
                break
            want = pcm[done:done + CHUNK]
            if chunk[:len(want)] == want and is_silent(chunk[len(want):]):
                done += len(want)
                at += CHUNK
            elif is_silent(chunk):
                at += CHUNK
            elif not whole and done > 0:
                break
            else:
                raise Failure("%s: callback at byte %d differs %d bytes into it" % (name, at, done))
        if not whole:
            check(done >= LEAST_HEARD, "%s: only %d bytes of it were heard" % (name, done))
    check(is_silent(capture[at:]), "sound after the last part, at byte %d" % at)
    return at


def run_off_terminal(case, arguments, capture, timeout=60):
    code, out, errors = case.run_piped(arguments, case.disk_env(capture), timeout)
    with open(capture, "rb") as f:
        pcm = f.read()
    return code, out, errors, pcm


def case_songs_on_disk(case):
    """Two real songs one after the other, off a terminal: the device is
    handed each song exactly as xmrender renders it."""
    songs = [case.song("milky-theday.xm"), case.song("milky-universalnetwork2_real.xm")]
    capture = case.path("capture.pcm")
    code, out, errors, pcm = run_off_terminal(case, [*songs, "--seconds", "2.5"], capture)
    check(code == 0, "exit status %d, stderr %r" % (code, errors))
    check(out == "" and errors == [], "printed %r / %r off a terminal" % (out, errors))
    parts = [(os.path.basename(s), case.render(s, "--seconds", "2.5"), True) for s in songs]
    match_capture(pcm, parts)

    # Started further on, the song is what xmrender --start renders.
    code, out, errors, pcm = run_off_terminal(case, [songs[1], "--start", "3", "--seconds", "1"], capture)
    check(code == 0 and out == "" and errors == [], "--start: status %d, %r, %r" % (code, out, errors))
    match_capture(pcm, [("from order 3", case.render(songs[1], "--start", "3", "--seconds", "1"), True)])


# --- a small song built here -------------------------------------------------------

def xm_song(rows, orders, restart=0, speed=6, bpm=125):
    """A two-channel XM with one looped square-wave instrument; `rows` is a
    list of patterns, each a list of rows of (note, instrument, effect, param)
    per channel (None for an empty cell)."""
    out = bytearray()
    out += b"Extended Module: " + b"xmplay test song".ljust(20, b" ") + b"\x1a"
    out += b"xmplay_test".ljust(20, b" ") + struct.pack("<H", 0x0104)
    out += struct.pack("<IHHHHHHHH", 276, len(orders), restart, 2, len(rows), 1, 1, speed, bpm)
    out += bytes(orders).ljust(256, b"\0")
    for pattern in rows:
        cells = bytearray()
        for row in pattern:
            for cell in row:
                note, instrument, effect, param = cell if cell else (0, 0, 0, 0)
                cells += bytes([note, instrument, 0, effect, param])
        out += struct.pack("<IBHH", 9, 0, len(pattern), len(cells)) + cells
    # One instrument, one 8-bit sample: a square wave of 32 frames, looped,
    # stored as deltas.
    header = bytearray(struct.pack("<I", 263) + b"square".ljust(22, b"\0") + b"\0" + struct.pack("<HI", 1, 40))
    header = header.ljust(263, b"\0")
    frames = [80] * 16 + [-80] * 16
    deltas, previous = bytearray(), 0
    for value in frames:
        deltas.append((value - previous) & 0xFF)
        previous = value
    sample = struct.pack("<IIIBbBBbB", len(frames), 0, len(frames), 64, 0, 1, 128, 0, 0)
    out += header + sample + b"sample".ljust(22, b"\0") + deltas
    return bytes(out)


def repeating_song():
    # 16 rows at speed 6 and 125 BPM (84672 frames), then back to the start.
    pattern = [[(49 + (r % 4) * 3, 1, 0, 0) if r % 2 == 0 else None, None] for r in range(16)]
    return xm_song([pattern], [0])


def case_song_end(case):
    """A song that comes back to its start ends there, as xmrender's render
    does; --loop plays the list again and again."""
    song = case.path("repeat.xm")
    with open(song, "wb") as f:
        f.write(repeating_song())
    rendered = case.render(song)
    check(len(rendered) == 84672 * 4, "xmrender rendered %d bytes" % len(rendered))
    capture = case.path("capture.pcm")
    code, out, errors, pcm = run_off_terminal(case, [song], capture, timeout=20)
    check(code == 0 and out == "" and errors == [], "status %d, %r, %r" % (code, out, errors))
    match_capture(pcm, [("the song", rendered, True)])

    # Looping, on a terminal: the total shown is the render's length, and the
    # song comes round at least twice before q.
    run = PtyRun(case, [song, "--loop"], case.disk_env(capture))
    try:
        run.wait_for(lambda draws: len(draws) > 0, 5)
        check(" / 0:01.9 " in run.draws[-1].decode(errors="replace"),
              "total shown: %r" % run.draws[-1][:200])
        # Two rounds and some of the third, however slowly a loaded machine
        # lets the disk driver write them.
        rounds = [("first round", rendered, True), ("second round", rendered, True),
                  ("third round", rendered, False)]
        deadline = time.monotonic() + 60
        while True:
            try:
                with open(capture, "rb") as f:
                    match_capture(f.read(), rounds)
                break
            except (Failure, OSError) as failure:
                check(time.monotonic() < deadline, "after 60 s: %s" % failure)
            check(run.poll_exit() is None, "xmplay ended early, status %r" % (run.status,))
            run.pump(0.25)
        run.send(b"q")
        code = run.wait_exit(5)
    finally:
        run.close()
    check(code == 0, "status %d after q" % code)
    with open(capture, "rb") as f:
        pcm = f.read()
    match_capture(pcm, [("first round", rendered, True), ("second round", rendered, True),
                        ("third round", rendered, False)])


# --- on a pseudo-terminal ------------------------------------------------------------

DRAW_END = b"\x1b[J"
STATUS = re.compile(rb"(\d+):(\d\d)\.(\d) / [\d:.]+  order +(\d+)/\d+  pattern +(\d+)  row +(\d+)")


class PtyRun:
    """xmplay with a pseudo-terminal as its controlling terminal, its
    standard input and output; the slave stays open here too, so that its
    settings can be read before and after."""

    def __init__(self, case, arguments, env):
        self.master, self.slave = os.openpty()
        fcntl.ioctl(self.slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 100, 0, 0))
        self.settings_before = termios.tcgetattr(self.slave)
        self.output = b""
        self.draws = []
        self.pending = b""
        self.pid = os.fork()
        if self.pid == 0:
            try:
                os.setsid()
                fcntl.ioctl(self.slave, termios.TIOCSCTTY, 0)
                for fd in (0, 1):
                    os.dup2(self.slave, fd)
                os.dup2(os.open(case.path("stderr.txt"), os.O_WRONLY | os.O_CREAT | os.O_TRUNC), 2)
                os.execve(case.xmplay, [case.xmplay, *arguments], env)
            finally:
                os._exit(127)
        self.stderr_path = case.path("stderr.txt")
        self.status = None

    def pump(self, timeout):
        """Reads what came within `timeout` seconds; returns the new draws."""
        ready, _, _ = select.select([self.master], [], [], timeout)
        if not ready:
            return []
        try:
            data = os.read(self.master, 65536)
        except OSError:
            return []
        self.output += data
        self.pending += data
        pieces = self.pending.split(DRAW_END)
        self.pending = pieces.pop()
        self.draws += pieces
        return pieces

    def wait_for(self, condition, seconds):
        deadline = time.monotonic() + seconds
        while not condition(self.draws):
            check(time.monotonic() < deadline, "timed out; last draw %r" % (self.draws[-1:],))
            check(self.poll_exit() is None, "xmplay ended early, status %r" % (self.status,))
            self.pump(0.05)

    def pump_for(self, seconds):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            self.pump(max(deadline - time.monotonic(), 0))

    def send(self, data):
        os.write(self.master, data)

    def poll_exit(self):
        if self.status is None:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                self.status = status
        return self.status

    def wait_exit(self, seconds):
        """The exit code, or minus the signal that ended it."""
        deadline = time.monotonic() + seconds
        while self.poll_exit() is None:
            check(time.monotonic() < deadline, "xmplay did not end")
            self.pump(0.01)
        while self.pump(0):
            pass
        if os.WIFSIGNALED(self.status):
            return -os.WTERMSIG(self.status)
        return os.WEXITSTATUS(self.status)

    def errors(self):
        with open(self.stderr_path) as f:
            return our_lines(f.read())

    def close(self):
        if self.poll_exit() is None:
            os.kill(self.pid, signal.SIGKILL)
            os.waitpid(self.pid, 0)
        os.close(self.master)
        os.close(self.slave)


def status_of(draw):
    """(elapsed seconds, order, pattern, row) shown in one draw, or None."""
    found = STATUS.search(draw)
    if not found:
        return None
    minutes, seconds, tenths, order, pattern, row = (int(x) for x in found.groups())
    return minutes * 60 + seconds + tenths / 10, order, pattern, row


def case_jump_and_pause(case):
    """Space holds the device and the view; right goes to the next order at
    once, and from there the device is handed what xmrender --start renders."""
    song = case.song("milky-theday.xm")
    capture = case.path("capture.pcm")
    run = PtyRun(case, [song, "--seconds", "2"], case.disk_env(capture))
    try:
        def shown():
            return [s for s in (status_of(d) for d in run.draws) if s]
        run.wait_for(lambda draws: any(s[0] >= 0.5 for s in shown()), 10)
        run.send(b" ")
        run.wait_for(lambda draws: b"(paused)" in draws[-1], 5)
        run.pump_for(0.3)
        held = shown()[-1]
        run.pump_for(0.5)
        check(b"(paused)" in run.draws[-1] and shown()[-1] == held,
              "paused at %r, then shown %r" % (held, shown()[-1]))
        run.send(b" ")
        run.wait_for(lambda draws: shown()[-1][0] >= 1.0, 5)
        check(shown()[-1][1] == 0, "expected order 0 before the jump: %r" % (shown()[-1],))
        run.send(b"\x1b[C")
        run.wait_for(lambda draws: shown()[-1][1] == 1, 5)
        code = run.wait_exit(10)
    finally:
        run.close()
    check(code == 0, "status %d" % code)
    with open(capture, "rb") as f:
        pcm = f.read()
    match_capture(pcm, [("order 0 until the jump", case.render(song, "--seconds", "2"), False),
                        ("from order 1", case.render(song, "--start", "1", "--seconds", "2"), True)])


def case_view(case, mode):
    """The row shown at a moment is the row the device is playing then, as
    the disk driver's file tells it and xmrender's --trace names it. The disk
    driver is paced (a callback every 100 ms) so that its file stands
    still for most of the time between reading a draw and its size. With
    --show-mixing the view shows the rendering position, about a second
    ahead, and the same check must fail."""
    song = case.song("milky-universalnetwork2_real.xm")
    capture = case.path("capture.pcm")
    arguments = [song] + (["--show-mixing"] if mode == "mixing" else [])
    run = PtyRun(case, arguments, case.disk_env(capture, delay=100))
    samples = []
    try:
        deadline = time.monotonic() + 5.0
        while time.monotonic() < deadline:
            before = os.stat(capture).st_size if os.path.exists(capture) else 0
            draws = run.pump(0.2)
            after = os.stat(capture).st_size if os.path.exists(capture) else 0
            # Only a single draw read the moment it came, with the file
            # unchanged around the read, is a clean sample.
            if len(draws) == 1 and before == after and status_of(draws[0]):
                samples.append((status_of(draws[0]), after))
        run.send(b"q")
        check(run.wait_exit(5) == 0, "status after q")
    finally:
        run.close()
    with open(capture, "rb") as f:
        pcm = f.read()

    # Where the ring starts in the file: after whole callbacks of silence.
    rendered = case.render(song, "--seconds", "3")
    start = 0
    while pcm[start:start + 65536] != rendered[:65536]:
        check(is_silent(pcm[start:start + CHUNK]), "sound before the ring at byte %d" % start)
        start += CHUNK

    # The file lags the device by up to one callback (stdio holds one back),
    # so the device is somewhere in [frame, frame + CALLBACK_FRAMES]; a row
    # counts as heard if it plays within one block of that.
    rows_before = {}

    def rows_up_to(frames):
        frames = max(frames, 0)
        if frames not in rows_before:
            rows_before[frames] = case.trace_rows(song, frames)
        return rows_before[frames]

    passed = 0
    misses = []
    for (elapsed, order, pattern, row), size in samples:
        frame = (size - start) // 4
        first = len(rows_up_to(frame - BLOCK_FRAMES))
        heard = rows_up_to(frame + CALLBACK_FRAMES + BLOCK_FRAMES)
        allowed = set(heard[max(first - 1, 0):])
        if (order, row) in allowed:
            passed += 1
        elif len(misses) < 5:
            misses.append("frame %d shows order %d row %d, heard %s" % (frame, order, row, sorted(allowed)))
    print("%s: %d of %d draws show a row heard at that moment" % (mode, passed, len(samples)))
    for miss in misses:
        print("  " + miss)
    check(len(samples) >= 15, "only %d clean samples" % len(samples))
    follows = passed >= 0.9 * len(samples)
    if mode == "heard":
        check(follows, "the view does not follow the device")
    else:
        check(not follows, "the check cannot tell the mixer's position from the device's")


# --- keys --------------------------------------------------------------------------

ORDER_FRAMES = 16 * 6 * 882   # 16 rows at speed 6 and 125 BPM


def four_order_song():
    """Four orders of 16 rows, a different note in each, then back to the start."""
    patterns = [[[(49 + 3 * p, 1, 0, 0) if r % 4 == 0 else None, None] for r in range(16)] for p in range(4)]
    return xm_song(patterns, [0, 1, 2, 3])


def totals(draws):
    found = [re.search(rb"(\d+:\d\d\.\d) / (\d+:\d\d\.\d)", d) for d in draws]
    return [(m.group(1).decode(), m.group(2).decode()) for m in found if m]


def case_keys(case):
    """Left at order 0 starts order 0 again, as xmrender --start 0 renders it;
    after a jump the device is handed the whole render from where the song
    reaches that order, the clock shows that time and the total stays the
    song's length; right on the last order and n go to the
    next song; after Ctrl-Z and fg the sound and the clock go on."""
    song = case.path("four.xm")
    with open(song, "wb") as f:
        f.write(four_order_song())
    whole = case.render(song)
    check(len(whole) == 4 * ORDER_FRAMES * 4, "xmrender rendered %d bytes" % len(whole))
    capture = case.path("capture.pcm")

    def shown(run):
        return [s for s in (status_of(d) for d in run.draws) if s]

    # Left at order 0, then right: order 1 from its time on the song's clock.
    run = PtyRun(case, [song], case.disk_env(capture))
    try:
        run.wait_for(lambda draws: any(s[0] >= 0.5 for s in shown(run)), 10)
        run.send(b"\x1b[D")
        run.wait_for(lambda draws: shown(run)[-1][0] < 0.3, 5)
        check(shown(run)[-1][1] == 0, "left at order 0 went to %r" % (shown(run)[-1],))
        run.wait_for(lambda draws: shown(run)[-1][0] >= 0.5, 5)
        run.send(b"\x1b[C")
        run.wait_for(lambda draws: shown(run)[-1][1] == 1, 5)
        after = totals(run.draws)[-1]
        check(after[0] in ("0:01.9", "0:02.0", "0:02.1"), "after the jump to order 1 the clock shows %r" % (after,))
        check(all(total == "0:07.6" for _, total in totals(run.draws)),
              "the total changed: %r" % sorted(set(t for _, t in totals(run.draws))))
        code = run.wait_exit(15)
    finally:
        run.close()
    check(code == 0, "status %d" % code)
    with open(capture, "rb") as f:
        pcm = f.read()
    # From order 1 the song plays as it plays through, the notes of order 0
    # still ringing, and ends where it would have ended: after order 3, not
    # after coming round to order 0 again.
    match_capture(pcm, [("order 0 until left", whole, False), ("order 0 again", whole, False),
                        ("from order 1 to the end", whole[ORDER_FRAMES * 4:], True)])

    # Right on the last order, and n: the next song.
    for name, keys in [("right on the last order", [b"\x1b[C"] * 4), ("n", [b"n"])]:
        run = PtyRun(case, [song, song], dict(os.environ, SDL_AUDIODRIVER="dummy"))
        try:
            run.wait_for(lambda draws: len(shown(run)) > 0, 10)
            for key in keys:
                order = shown(run)[-1][1]
                run.send(key)
                run.wait_for(lambda draws: b"[2/2]" in draws[-1] or shown(run)[-1][1] != order, 5)
            run.wait_for(lambda draws: b"[2/2]" in draws[-1], 5)
            check(shown(run)[-1][1] == 0, "%s: the next song starts at order %d" % (name, shown(run)[-1][1]))
            run.send(b"q")
            code = run.wait_exit(5)
        finally:
            run.close()
        check(code == 0, "%s: status %d" % (name, code))

    # Ctrl-Z, then fg: the clock and the sound go on from where they were.
    run = PtyRun(case, [song], case.disk_env(capture))
    try:
        run.wait_for(lambda draws: any(s[0] >= 0.5 for s in shown(run)), 10)
        run.send(b"\x1a")
        run.pump_for(0.3)
        os.kill(run.pid, signal.SIGCONT)
        before = shown(run)[-1][0]
        run.wait_for(lambda draws: shown(run)[-1][0] >= before + 0.5, 5)
        check(b"(paused)" not in run.draws[-1], "still paused after fg")
        code = run.wait_exit(15)
    finally:
        run.close()
    check(code == 0, "status %d" % code)
    with open(capture, "rb") as f:
        match_capture(f.read(), [("the song, across the stop", whole, True)])

    # i shows the song's details below the channels, for the next song too,
    # and hides them again.
    details = [b'tracker "xmplay_test"  patterns 4  instruments 1  samples 1  speed 6  tempo 125  linear',
               b"  1 square                  sample"]
    run = PtyRun(case, [song, song], dict(os.environ, SDL_AUDIODRIVER="dummy"))
    try:
        run.wait_for(lambda draws: len(shown(run)) > 0, 10)
        check(not any(line in run.draws[-1] for line in details), "details before i: %r" % run.draws[-1])
        run.send(b"i")
        run.wait_for(lambda draws: all(line in draws[-1] for line in details), 5)
        run.send(b"n")
        run.wait_for(lambda draws: b"[2/2]" in draws[-1] and all(line in draws[-1] for line in details), 5)
        run.send(b"i")
        run.wait_for(lambda draws: not any(line in draws[-1] for line in details), 5)
        run.send(b"q")
        code = run.wait_exit(5)
    finally:
        run.close()
    check(code == 0, "details: status %d" % code)


# --- ways out ------------------------------------------------------------------------

def case_ways_out(case):
    """q, Escape, Ctrl-C and SIGTERM each end it within half a second, with
    the terminal's settings as they were and the cursor shown again."""
    song = case.song("milky-theday.xm")
    env = dict(os.environ, SDL_AUDIODRIVER="dummy")
    for name, action, expected in [("q", b"q", 0), ("Escape", b"\x1b", 0),
                                   ("Ctrl-C", b"\x03", -signal.SIGINT), ("SIGTERM", signal.SIGTERM, -signal.SIGTERM)]:
        run = PtyRun(case, [song], env)
        try:
            run.wait_for(lambda draws: len(draws) >= 3, 10)
            changed = termios.tcgetattr(run.slave) != run.settings_before
            sent = time.monotonic()
            if isinstance(action, bytes):
                run.send(action)
            else:
                os.kill(run.pid, action)
            code = run.wait_exit(5)
            took = time.monotonic() - sent
            settings = termios.tcgetattr(run.slave)
        finally:
            run.close()
        print("%s: ended after %.3f s with status %d" % (name, took, code))
        check(changed, "%s: the terminal was never put in key mode" % name)
        check(code == expected, "%s: status %d, expected %d" % (name, code, expected))
        check(took < 0.5, "%s: took %.3f s" % (name, took))
        check(settings == run.settings_before, "%s: terminal settings not restored" % name)
        check(run.output.rstrip(b"\r\n").endswith(b"\x1b[?25h"), "%s: cursor left hidden" % name)


# --- errors --------------------------------------------------------------------------

def case_errors(case):
    song = case.song("milky-theday.xm")
    capture = case.path("capture.pcm")
    missing = case.path("missing.xm")
    garbage = case.path("garbage.xm")
    with open(garbage, "wb") as f:
        f.write(b"Extended Module: but nothing else")

    # A song that cannot be read or is refused: one line, the next one plays,
    # exit status 1.
    for name, bad, arguments, says in [
            ("missing", missing, [], "cannot read"),
            ("directory", case.work, [], "cannot read"),
            ("refused", garbage, [], "not an XM song"),
            ("start past the end", song, ["--start", "45"], "--start 45")]:
        code, out, errors, pcm = run_off_terminal(case, [bad, song, "--seconds", "0.3", *arguments], capture)
        if name == "start past the end":
            # A bad argument, as in xmrender: exit status 2 and the usage line
            # at the end, after a line for each song it does not fit.
            check(code == 2 and len(errors) == 3 and all("--start 45" in e for e in errors[:2])
                  and errors[-1].startswith("usage:"), "%s: status %d, %r" % (name, code, errors))
        else:
            check(code == 1 and len(errors) == 1 and says in errors[0] and bad in errors[0],
                  "%s: status %d, %r" % (name, code, errors))
            match_capture(pcm, [("the next song", case.render(song, "--seconds", "0.3"), True)])
        check(out == "", "%s: printed %r" % (name, out))

    # Nothing but failures, looping: it ends rather than repeating them.
    code, out, errors, pcm = run_off_terminal(case, [missing, garbage, "--loop"], capture, timeout=10)
    check(code == 1 and len(errors) == 2, "looping failures: status %d, %r" % (code, errors))

    # No sound device.
    env = dict(os.environ, SDL_AUDIODRIVER="no-such-driver")
    code, out, errors = case.run_piped([song], env, timeout=10)
    check(code == 1 and len(errors) == 1 and "no sound device" in errors[0],
          "no device: status %d, %r" % (code, errors))

    # Bad arguments.
    for arguments in [[], ["--seconds"], [song, "--seconds", "x"], [song, "--seconds", "-1"], [song, "--start"],
                      [song, "--seconds", "0.5s"], [song, "--seconds", "nan"],
                      [song, "--start", "-1"], [song, "--start", "1.5"], [song, "--start", "256"], [song, "--what"]]:
        code, out, errors = case.run_piped(arguments, dict(os.environ, SDL_AUDIODRIVER="dummy"), timeout=10)
        check(code == 2 and errors and errors[-1].startswith("usage:"), "%r: status %d, %r" % (arguments, code, errors))

    # The lowest values are taken; --version says the version.
    code, out, errors, pcm = run_off_terminal(case, [song, "--start", "0", "--seconds", "0.3"], capture)
    check(code == 0 and errors == [], "--start 0: status %d, %r" % (code, errors))
    match_capture(pcm, [("from order 0", case.render(song, "--seconds", "0.3"), True)])
    result = subprocess.run([case.xmplay, "--version"], capture_output=True, text=True)
    check(result.returncode == 0 and re.fullmatch(r"xmplay \d+\.\d+\.\d+\n", result.stdout),
          "--version: status %d, %r" % (result.returncode, result.stdout))

    # xmrender's --start takes order positions of the song only.
    wav = case.path("out.wav")
    for arguments, expected in [(["--start", "45"], 2), (["--start", "x"], 2), (["--start", "44", "--seconds", "0.1"], 0)]:
        result = subprocess.run([case.xmrender, song, wav, *arguments], capture_output=True, text=True)
        check(result.returncode == expected, "xmrender %r: status %d, %r" % (arguments, result.returncode, result.stderr))


def case_seek(case):
    """--from starts the song where xmrender --from starts it; up and down
    move the heard position 10 s on and back, as the view shows it from the
    device's count, and the device is handed the whole render's frames from
    the frame sought."""
    song = case.song("milky-theday.xm")
    whole = case.render(song)
    capture = case.path("capture.pcm")

    # Off a terminal: --from, 2.5 s of it.
    code, out, errors, pcm = run_off_terminal(case, [song, "--from", "1:15.5", "--seconds", "2.5"], capture)
    check(code == 0 and not errors, "--from: status %d, %r" % (code, errors))
    start = int(75.5 * RATE) * 4
    match_capture(pcm, [("from 1:15.5", whole[start:start + int(2.5 * RATE) * 4], True)])
    code, out, errors, pcm = run_off_terminal(case, [song, "--from", "200"], capture)
    check(code == 2, "--from past the end: status %d" % code)
    check(errors and errors[0] == "xmplay: --from 200 is past the end of %s, 173.498 s long" % song,
          "--from past the end said %r" % (errors,))

    def shown(run):
        return [s for s in (status_of(d) for d in run.draws) if s]

    run = PtyRun(case, [song], case.disk_env(capture))
    try:
        run.wait_for(lambda draws: any(s[0] >= 1.0 for s in shown(run)), 10)
        before = shown(run)[-1][0]
        run.send(b"\x1b[A")
        run.wait_for(lambda draws: shown(run)[-1][0] >= before + 9.0, 5)
        after = shown(run)[-1][0]
        check(after <= before + 11.5, "up went from %.1f s to %.1f s" % (before, after))
        # The view follows the device: a second later it shows a second more.
        time.sleep(1.0)
        run.pump(0.2)
        later = shown(run)[-1][0]
        check(after + 0.5 <= later <= after + 1.6, "a second after the seek the view went from %.1f to %.1f s"
              % (after, later))
        run.send(b"\x1b[B")
        run.wait_for(lambda draws: shown(run)[-1][0] <= later - 8.0, 5)
        back = shown(run)[-1][0]
        check(back >= later - 10.5, "down went from %.1f s to %.1f s" % (later, back))
        time.sleep(1.0)
        run.send(b"q")
        run.wait_exit(5)
    finally:
        run.close()
    with open(capture, "rb") as f:
        pcm = f.read()
    # Three stretches of the whole render, each from where it was sought: the
    # start, then about 10 s on, then about 10 s back.
    pieces = [piece for piece in (pcm[at:at + CHUNK] for at in range(0, len(pcm), CHUNK)) if not is_silent(piece)]
    check(len(pieces) > 10, "only %d callbacks of sound" % len(pieces))
    places = []
    at = 0
    for piece in pieces:
        if at + len(piece) <= len(whole) and whole[at:at + len(piece)] == piece:
            at += len(piece)
            continue
        found = whole.find(piece)
        check(found >= 0 and found % 4 == 0, "a callback of sound that is nowhere in the whole render")
        places.append(found // 4)
        at = found + len(piece)
    check(len(places) == 2, "the sound jumped %d times: %r" % (len(places), places))
    check(abs(places[0] / RATE - (before + 10)) < 0.6, "up went to %.2f s of the song, the view said %.1f s"
          % (places[0] / RATE, after))
    check(abs(places[1] / RATE - back) < 0.6, "down went to %.2f s of the song, the view said %.1f s"
          % (places[1] / RATE, back))


def case_refused_render(case):
    # The library refuses the first render (its block's allocation fails):
    # the song counts as failed, with the library's reason in one line, and
    # the status says so. Before, a refused render passed for the song's end
    # and the status was 0.
    song = case.song("milky-theday.xm")
    capture = case.path("capture.pcm")
    env = dict(case.disk_env(capture), LD_PRELOAD=os.environ["FH_FAIL_LIBRARY"],
               FH_FAIL_SIZE=str((2 * BLOCK_FRAMES + 4) * 4))
    code, out, errors = case.run_piped([song, "--seconds", "0.5"], env, timeout=20)
    check(code == 1 and errors == ["xmplay: %s: out of memory to render" % song] and out == "",
          "status %d, %r, %r" % (code, out, errors))


CASES = {
    "songs-on-disk": case_songs_on_disk,
    "song-end": case_song_end,
    "jump-and-pause": case_jump_and_pause,
    "view-heard": lambda case: case_view(case, "heard"),
    "view-mixing": lambda case: case_view(case, "mixing"),
    "ways-out": case_ways_out,
    "errors": case_errors,
    "keys": case_keys,
    "seek": case_seek,
    "refused-render": case_refused_render,
}


def main():
    name, xmplay, xmrender, testdata = sys.argv[1:5]
    with tempfile.TemporaryDirectory(prefix="xmplay-test-") as work:
        try:
            CASES[name](Case(xmplay, xmrender, testdata, work))
        except Failure as failure:
            print("FAILED %s: %s" % (name, failure))
            return 1
    print("passed " + name)
    return 0


if __name__ == "__main__":
    sys.exit(main())
