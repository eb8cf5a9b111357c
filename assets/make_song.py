#!/usr/bin/env python3
"""Writes the show's song, "remix2.xm", as an XM file.

Everything in the file is made here: every instrument is synthesized from
sines, band-limited harmonic sums and a seeded noise generator, and every
pattern is composed in code below. Running the script twice gives the same
bytes (no time stamps, no unseeded randomness, integer-exact packing).

Usage: make_song.py [OUTPUT]   (default: remix2.xm beside this script)
"""
import math
import os
import struct
import sys

CHANNELS = 11
SPEED = 6
BPM = 154
ROWS = 64
BAR = 16                      # rows per bar: 4 beats of 4 rows
BASE_RATE = 8363              # playback rate of C-4 with relative note 0

# Channel roles.
KICK, SNARE, HATS, BASS, PAD_A, PAD_B, PAD_C, LEAD, ARP, FX, ECHO = range(CHANNELS)
PADS = (PAD_A, PAD_B, PAD_C)
PAD_PAN = {PAD_A: 0x50, PAD_B: 0x80, PAD_C: 0xB0}

# Effect numbers as the format counts them (0-9, then A = 10 ...).
ARPEGGIO, PORTA_UP, PORTA_DOWN, TONE_PORTA, VIBRATO = 0, 1, 2, 3, 4
TREMOLO, SET_PAN, SAMPLE_OFFSET, VOLUME_SLIDE = 7, 8, 9, 10
SET_VOLUME, PATTERN_BREAK, EXTENDED, SPEED_TEMPO, GLOBAL_VOLUME = 12, 13, 14, 15, 16
MULTI_RETRIG = 27
E_PATTERN_LOOP, E_RETRIG, E_NOTE_CUT, E_NOTE_DELAY = 0x60, 0x90, 0xC0, 0xD0

KEY_OFF = 97
LINEAR_FREQUENCIES = 1

NOTE_NAMES = {"C": 0, "D": 2, "E": 4, "F": 5, "G": 7, "A": 9, "B": 11}


def note(name):
    """'A4', 'C#5', 'Bb3' -> XM note number (1 = C-0)."""
    semitone = NOTE_NAMES[name[0]]
    rest = name[1:]
    if rest[0] == "#":
        semitone, rest = semitone + 1, rest[1:]
    elif rest[0] == "b":
        semitone, rest = semitone - 1, rest[1:]
    return 12 * int(rest) + semitone + 1


# Every volume in the song is written at this scale. It sets the level of the
# whole mix against the 16-bit clamp of the output.
MIX_LEVEL = 1.2


def level(v):
    return min(64, int(round(v * MIX_LEVEL)))


def vol(v):
    """Volume-column byte that sets volume v (0..64) at the mix level."""
    return 0x10 + level(v)


# ---------------------------------------------------------------- synthesis

class Noise:
    """Small xorshift generator: the same numbers on every run and platform."""

    def __init__(self, seed):
        self.state = seed & 0xFFFFFFFF or 1

    def next(self):
        x = self.state
        x ^= (x << 13) & 0xFFFFFFFF
        x ^= x >> 17
        x ^= (x << 5) & 0xFFFFFFFF
        self.state = x
        return x / 2147483648.0 - 1.0      # -1 .. 1


def rate_for(semitones):
    """Playback rate of a sample whose C-4 is played `semitones` higher."""
    return BASE_RATE * 2.0 ** (semitones / 12.0)


def normalise(frames, peak):
    top = max(abs(v) for v in frames) or 1.0
    return [v * peak / top for v in frames]


def highpass(frames, amount):
    out, previous_in, previous_out = [], 0.0, 0.0
    for v in frames:
        previous_out = amount * (previous_out + v - previous_in)
        previous_in = v
        out.append(previous_out)
    return out


def lowpass(frames, amount):
    out, state = [], 0.0
    for v in frames:
        state += amount * (v - state)
        out.append(state)
    return out


def kick(rate):
    frames, phase = [], 0.0
    length = int(rate * 0.30)
    click = Noise(7)
    for n in range(length):
        t = n / rate
        frequency = 44.0 + 120.0 * math.exp(-t * 30.0)
        phase += 2 * math.pi * frequency / rate
        body = math.sin(phase) * math.exp(-t * 7.5) * min(1.0, t * 2000.0)
        frames.append(body + 0.25 * click.next() * math.exp(-t * 400.0))
    tail = length // 8              # fade the last part so the end is silent
    for n in range(length - tail, length):
        frames[n] *= (length - n) / tail
    return normalise(frames, 1.0)


def snare(rate):
    frames = []
    noise = Noise(11)
    raw = highpass([noise.next() for _ in range(int(rate * 0.22))], 0.7)
    for n, hiss in enumerate(raw):
        t = n / rate
        tone = (math.sin(2 * math.pi * 185 * t) + 0.5 * math.sin(2 * math.pi * 330 * t))
        frames.append(0.55 * tone * math.exp(-t * 22.0) + 0.9 * hiss * math.exp(-t * 15.0))
    return normalise(frames, 0.95)


def metal(rate, length, decay, seed):
    """Hi-hat: inharmonic square partials and noise, high-passed."""
    noise = Noise(seed)
    partials = (205.3, 304.4, 369.6, 522.7, 540.0, 800.0)
    frames = []
    for n in range(length):
        t = n / rate
        ring = sum(1.0 if math.sin(2 * math.pi * 8.0 * f * t / 4.0) >= 0 else -1.0
                   for f in partials) / len(partials)
        frames.append((0.5 * ring + noise.next()) * math.exp(-t * decay) * min(1.0, t * 4000.0))
    return normalise(highpass(highpass(frames, 0.55), 0.55), 0.9)


def harmonic_cycle(length, amplitudes, cosine=False, half=False):
    """One band-limited cycle (or half cycle) from harmonic amplitudes."""
    span = length * 2 if half else length
    frames = []
    for n in range(length):
        x = 2 * math.pi * n / span
        wave = math.cos if cosine else math.sin
        frames.append(sum(a * wave(k * x) for k, a in enumerate(amplitudes, 1) if a))
    return frames


def bass_half_cycle():
    """Half a cycle of a soft square bass as a cosine sum, so that playing it
    forth and back (a ping-pong loop) yields the whole waveform."""
    amplitudes = []
    for k in range(1, 48):
        if k % 2:
            a = (1.0 if (k // 2) % 2 == 0 else -1.0) / k
        else:
            a = 0.35 / k                   # a little even-harmonic warmth
        amplitudes.append(a / (1.0 + (k / 9.0) ** 2))
    return normalise(harmonic_cycle(64, amplitudes, cosine=True, half=True), 0.8)


def lead_cycle():
    """A narrow pulse with a saw mixed in: bright, but rolled off at the top."""
    amplitudes = []
    for k in range(1, 28):
        pulse = 2.0 * math.sin(math.pi * k * 0.3) / (math.pi * k)
        saw = 0.6 / k
        amplitudes.append((pulse + saw) / (1.0 + (k / 14.0) ** 2))
    return normalise(harmonic_cycle(64, amplitudes), 0.75)


def pluck_cycle():
    amplitudes = [(1.0 / k if k % 2 else 0.45 / k) / (1.0 + (k / 7.0) ** 2) for k in range(1, 14)]
    return normalise(harmonic_cycle(32, amplitudes), 0.8)


def pad_loop():
    """Three detuned saws that each fit a whole number of cycles into the loop
    (127, 128 and 129 cycles of about 32 frames), so the loop is seamless and
    the beating between them gives a slow chorus."""
    length = 4096
    noise = Noise(23)
    voices = [(127, noise.next() * math.pi), (128, 0.0), (129, noise.next() * math.pi)]
    frames = []
    for n in range(length):
        v = 0.0
        for cycles, phase in voices:
            x = 2 * math.pi * cycles * n / length + phase
            v += sum(math.sin(k * x) / k / (1.0 + (k / 5.0) ** 2) for k in range(1, 13))
        frames.append(v)
    return normalise(frames, 0.75)


def noise_loop(length, seed, brightness):
    """Looped noise; positive brightness high-passes, negative low-passes."""
    noise = Noise(seed)
    fade = length // 16
    raw = [noise.next() for _ in range(length + fade)]
    raw = highpass(raw, brightness) if brightness > 0 else lowpass(raw, -brightness)
    # Cross-fade the material past the loop end into its start, so that the
    # last frame runs on into the first without a click.
    frames = raw[:length]
    for n in range(fade):
        w = n / fade
        frames[n] = raw[n] * w + raw[length + n] * (1 - w)
    return normalise(frames, 0.8)


def to_8bit(frames):
    return [max(-128, min(127, int(round(v * 127)))) for v in frames]


def to_16bit(frames):
    return [max(-32768, min(32767, int(round(v * 32767)))) for v in frames]


# ----------------------------------------------------------------- writing

def sample(name, frames, sixteen_bit=False, loop=None, volume=64, panning=128,
           relative=0, finetune=0):
    """loop: None, ('forward', start, length) or ('pingpong', start, length) in frames."""
    return dict(name=name, frames=to_16bit(frames) if sixteen_bit else to_8bit(frames),
                bits=16 if sixteen_bit else 8, loop=loop, volume=level(volume),
                panning=panning, relative=relative, finetune=finetune)


def envelope(points=(), sustain=None, loop=None):
    return dict(points=list(points), sustain=sustain, loop=loop)


def instrument(name, samples, note_map=None, volume_envelope=None, panning_envelope=None,
               fadeout=0, vibrato=(0, 0, 0, 0)):
    return dict(name=name, samples=samples, note_map=note_map or [0] * 96,
                volume_envelope=volume_envelope or envelope(),
                panning_envelope=panning_envelope or envelope(),
                fadeout=fadeout, vibrato=vibrato)


def text(value, size):
    return value.encode("ascii").ljust(size, b"\0")[:size]


def envelope_bytes(env):
    points = env["points"]
    packed = b"".join(struct.pack("<HH", t, v) for t, v in points).ljust(48, b"\0")
    flags = 1 if len(points) >= 2 else 0
    if env["sustain"] is not None:
        flags |= 2
    if env["loop"] is not None:
        flags |= 4
    loop_start, loop_end = env["loop"] or (0, 0)
    return packed, len(points), (env["sustain"] or 0, loop_start, loop_end), flags


def instrument_bytes(ins):
    out = bytearray()
    header = bytearray(struct.pack("<I", 263) + text(ins["name"], 22) + b"\0")
    header += struct.pack("<HI", len(ins["samples"]), 40)
    header += bytes(ins["note_map"])
    volume_points, volume_count, volume_marks, volume_flags = envelope_bytes(ins["volume_envelope"])
    panning_points, panning_count, panning_marks, panning_flags = envelope_bytes(ins["panning_envelope"])
    header += volume_points + panning_points
    header += bytes([volume_count, panning_count, *volume_marks, *panning_marks,
                     volume_flags, panning_flags, *ins["vibrato"]])
    header += struct.pack("<H", ins["fadeout"]) + bytes(22)
    assert len(header) == 263
    out += header
    data = bytearray()
    for s in ins["samples"]:
        width = s["bits"] // 8
        kind, start, length = (s["loop"] or (None, 0, 0))
        loop_type = {None: 0, "forward": 1, "pingpong": 2}[kind]
        out += struct.pack("<IIIBbBBbB", len(s["frames"]) * width, start * width, length * width,
                           s["volume"], s["finetune"], loop_type | (0x10 if width == 2 else 0),
                           s["panning"], s["relative"], 0)
        out += text(s["name"], 22)
        previous = 0
        for value in s["frames"]:
            if width == 1:
                data.append((value - previous) & 0xFF)
            else:
                data += struct.pack("<H", (value - previous) & 0xFFFF)
            previous = value
    return bytes(out + data)


def pattern_bytes(pattern):
    packed = bytearray()
    for row in pattern.rows:
        for cell in row:
            n, i, v, e, p = cell
            if n and i and v and e and p:
                packed += bytes(cell)       # all five present: the plain form is shorter
                continue
            flags = 0x80 | (n and 1) | (i and 2) | (v and 4) | (e and 8) | (p and 16)
            packed.append(flags)
            packed += bytes(x for x in cell if x)
    return struct.pack("<IBHH", 9, 0, len(pattern.rows), len(packed)) + bytes(packed)


def song_bytes(name, orders, restart, patterns, instruments):
    out = bytearray(b"Extended Module: " + text(name, 20) + b"\x1a" + text("fernhollow make_song", 20))
    out += struct.pack("<H", 0x104)
    header = struct.pack("<HHHHHHHH", len(orders), restart, CHANNELS, len(patterns),
                         len(instruments), LINEAR_FREQUENCIES, SPEED, BPM)
    header += bytes(orders).ljust(256, b"\0")
    out += struct.pack("<I", 4 + len(header)) + header
    for p in patterns:
        out += pattern_bytes(p)
    for ins in instruments:
        out += instrument_bytes(ins)
    return bytes(out)


# -------------------------------------------------------------- instruments

I_KICK, I_SNARE, I_HATS, I_BASS, I_PAD, I_LEAD, I_PLUCK, I_CRASH, I_RISER = range(1, 10)
CLOSED_HAT, OPEN_HAT = note("C4"), note("C5")
DRUM_NOTE = note("C4")
CRASH_NOTE = note("C6")


def make_instruments():
    drum_rate = rate_for(7)           # drums sound as recorded on C-4 with relative note 7
    hat_rate = rate_for(24)
    # The hats are one instrument: notes below C-5 play the closed sample,
    # C-5 and above the open one, both at their recorded pitch.
    hat_map = [0] * 60 + [1] * 36
    return [
        instrument("kick", [sample("kick", kick(drum_rate), relative=7, volume=64)]),
        instrument("snare", [sample("snare", snare(drum_rate), relative=7, volume=58)]),
        instrument("hats", [
            sample("closed", metal(hat_rate, int(hat_rate * 0.045), 70.0, 31), relative=24,
                   volume=36),
            sample("open", metal(hat_rate, int(hat_rate * 0.13), 16.0, 37), relative=12,
                   volume=36),
        ], note_map=hat_map),
        # A 64-frame half cycle played forth and back: a 128-frame period,
        # which relative note 24 tunes to concert pitch.
        instrument("bass", [sample("bass", bass_half_cycle(), sixteen_bit=True,
                                   loop=("pingpong", 0, 64), relative=24, volume=42)],
                   volume_envelope=envelope([(0, 64), (8, 50), (40, 42), (60, 0)], sustain=2),
                   fadeout=1600),
        instrument("pad", [sample("pad", pad_loop(), loop=("forward", 0, 4096), volume=30)],
                   volume_envelope=envelope([(0, 0), (20, 64), (44, 46), (96, 0)], sustain=2),
                   panning_envelope=envelope([(0, 32), (96, 16), (192, 48), (288, 32)],
                                             loop=(0, 3)),
                   fadeout=400, vibrato=(0, 40, 4, 5)),
        instrument("lead", [sample("lead", lead_cycle(), sixteen_bit=True,
                                   loop=("forward", 0, 64), relative=12, volume=46)],
                   volume_envelope=envelope([(0, 64), (6, 52), (20, 46), (50, 0)], sustain=2),
                   fadeout=1200, vibrato=(0, 48, 8, 18)),
        # The pluck's envelope decays, then pulses every 12 ticks (eighth notes)
        # for as long as the note is held.
        instrument("pluck", [sample("pluck", pluck_cycle(), loop=("forward", 0, 32), volume=34)],
                   volume_envelope=envelope([(0, 64), (5, 30), (11, 20), (17, 34), (23, 20)],
                                            loop=(2, 4)),
                   fadeout=2000),
        instrument("crash", [sample("crash", noise_loop(4096, 41, 0.6), loop=("forward", 0, 4096),
                                    volume=34)],
                   volume_envelope=envelope([(0, 64), (4, 48), (30, 18), (80, 0)])),
        instrument("riser", [sample("riser", noise_loop(2048, 43, -0.35),
                                    loop=("forward", 0, 2048), volume=30)],
                   volume_envelope=envelope([(0, 64), (16, 64), (40, 0)], sustain=1),
                   fadeout=600),
    ]


# ------------------------------------------------------------------ patterns

class Pattern:
    def __init__(self, rows=ROWS):
        self.rows = [[[0, 0, 0, 0, 0] for _ in range(CHANNELS)] for _ in range(rows)]

    def put(self, row, channel, n=0, ins=0, v=0, fx=None, p=0):
        cell = self.rows[row][channel]
        if n:
            cell[0], cell[1] = n, ins
        if v:
            cell[2] = v
        if fx is not None:
            self.fx(row, channel, fx, p)

    def fx(self, row, channel, effect, param):
        cell = self.rows[row][channel]
        assert cell[3] == 0 and cell[4] == 0, (row, channel, "effect slot taken")
        cell[3], cell[4] = effect, param


# Chords: bass root, the three pad voices (voice-led around middle C) and the
# arpeggio that spells the chord on one note (037 minor, 047 major).
CHORDS = {
    "Am": ("A1", ("A3", "C4", "E4"), 0x37),
    "F": ("F1", ("A3", "C4", "F4"), 0x47),
    "C": ("C2", ("G3", "C4", "E4"), 0x47),
    "G": ("G1", ("G3", "B3", "D4"), 0x47),
    "E": ("E1", ("G#3", "B3", "E4"), 0x47),
    "Dm": ("D2", ("A3", "D4", "F4"), 0x37),
    "Em": ("E1", ("G3", "B3", "E4"), 0x37),
}
PROG_A = ("Am", "F", "C", "G")
PROG_B = ("Am", "F", "G", "E")
PROG_BREAK_1 = ("F", "G", "Em", "Am")
PROG_BREAK_2 = ("Dm", "F", "G", "E")


def pads(pat, chords, volume=30, tremolo=False):
    """Held chords; a voice that keeps its note from one chord to the next is
    not struck again. With tremolo every chord is struck and trembles."""
    held = {}
    for bar, name in enumerate(chords):
        row = bar * BAR
        for channel, voice in zip(PADS, CHORDS[name][1]):
            n = note(voice)
            if held.get(channel) != n or tremolo:
                pat.put(row, channel, n, I_PAD, vol(volume), SET_PAN, PAD_PAN[channel])
                held[channel] = n
            if tremolo:
                for r in range(row + 2, row + BAR - 1):
                    pat.fx(r, channel, TREMOLO, 0x64 if r == row + 2 else 0)
                # The row after a tremolo keeps its last offset in the volume: set it again.
                pat.put(row + BAR - 1, channel, v=vol(volume))


def pad_fade_in(pat, start, rows, speed=1):
    for channel in PADS:
        for r in range(start + 1, start + 1 + rows):
            pat.fx(r, channel, VOLUME_SLIDE, speed << 4)


def bass(pat, chords, style):
    for bar, name in enumerate(chords):
        root = note(CHORDS[name][0])
        row = bar * BAR
        if style == "long":
            pat.put(row, BASS, root + 12, I_BASS, fx=SET_VOLUME, p=level(44))
            continue
        for beat in range(4):
            r = row + beat * 4
            if style == "offbeat":
                pat.put(r + 2, BASS, root + 12, I_BASS, vol(52), EXTENDED, E_NOTE_CUT | 4)
                pat.put(r + 3, BASS, root, I_BASS, vol(34), EXTENDED, E_NOTE_CUT | 3)
            elif style == "rolling":
                pat.put(r + 1, BASS, root, I_BASS, vol(38), EXTENDED, E_NOTE_CUT | 4)
                pat.put(r + 2, BASS, root + 12, I_BASS, vol(52), EXTENDED, E_NOTE_CUT | 4)
                pat.put(r + 3, BASS, root, I_BASS, vol(44), EXTENDED, E_NOTE_CUT | 4)


def kicks(pat, bars, rows=(0, 4, 8, 12)):
    for bar in bars:
        for r in rows:
            pat.put(bar * BAR + r, KICK, DRUM_NOTE, I_KICK)


def snares(pat, bars, ghosts=True):
    for bar in bars:
        row = bar * BAR
        pat.put(row + 4, SNARE, DRUM_NOTE, I_SNARE)
        pat.put(row + 12, SNARE, DRUM_NOTE, I_SNARE)
        if not ghosts:
            continue
        if bar % 2 == 0:
            # A ghost note pushed half a row late gives the groove its swing.
            pat.put(row + 14, SNARE, DRUM_NOTE, I_SNARE, vol(18), EXTENDED, E_NOTE_DELAY | 3)
        else:
            # A soft hit: the snare started where its noise tail begins.
            pat.put(row + 11, SNARE, DRUM_NOTE, I_SNARE, vol(26), SAMPLE_OFFSET, 0x04)


def hats(pat, bars, style="16th", level=1.0):
    for bar in bars:
        for step in range(BAR):
            r = bar * BAR + step
            if step % 4 == 2:
                pat.put(r, HATS, OPEN_HAT, I_HATS, vol(int(34 * level)), SET_PAN, 0xA8)
            elif style == "16th" or (style == "8th" and step % 2 == 0):
                accent = 30 if step % 2 == 0 else 18
                pat.put(r, HATS, CLOSED_HAT, I_HATS, vol(int(accent * level)), SET_PAN, 0x58)


def crash(pat, row=0, volume=34):
    pat.put(row, FX, CRASH_NOTE, I_CRASH, vol(volume))


def riser(pat, start, rows, speed=2):
    """A noise sweep: pitch up by portamento, louder by volume-column slides."""
    pat.put(start, FX, note("C3"), I_RISER, vol(6), PORTA_UP, speed)
    for r in range(start + 1, start + rows):
        pat.put(r, FX, v=0x71 if r % 2 else 0)
        pat.fx(r, FX, PORTA_UP, 0)
    pat.put(start + rows, FX, KEY_OFF)


def arp16(pat, chords, volume=24, every=1, bars=None):
    order = (0, 1, 2, 3, 2, 1, 0, 1, 2, 3, 2, 1, 3, 2, 1, 2)
    for bar, name in enumerate(chords):
        if bars is not None and bar not in bars:
            continue
        tones = [note(v) + 12 for v in CHORDS[name][1]]
        tones.append(tones[0] + 12)
        for step in range(0, BAR, every):
            accent = volume if step % 4 == 0 else volume * 2 // 3
            pat.put(bar * BAR + step, ARP, tones[order[step]], I_PLUCK, vol(accent),
                    SET_PAN, 0x60 if step % (2 * every) == 0 else 0xA0)


def chip(pat, chords, volume=26):
    """Chord arpeggios on one held note per beat: 037 for minor, 047 for major."""
    for bar, name in enumerate(chords):
        root = note(CHORDS[name][0]) + 36
        for beat in range(4):
            r = bar * BAR + beat * 4
            pat.put(r, ARP, root, I_PLUCK, vol(volume), ARPEGGIO, CHORDS[name][2])
            pat.fx(r + 1, ARP, ARPEGGIO, CHORDS[name][2])
            pat.fx(r + 2, ARP, EXTENDED, E_NOTE_CUT | 3)


def melody(pat, bars):
    """The lead line, and its echo a dotted eighth (three rows) later, quieter
    and to the right."""
    tokens = " ".join(bars).split()
    line(pat, tokens, LEAD)
    line(pat, ["-"] * ECHO_ROWS + tokens[:-ECHO_ROWS], ECHO, volume=ECHO_VOLUME, pan=ECHO_PAN)


ECHO_ROWS, ECHO_VOLUME, ECHO_PAN = 3, 16, 0xC8


def line(pat, tokens, channel, volume=None, pan=None):
    """A lead line written tracker-style, one token per row: a note ('E5'), '-'
    to hold it, '^' to release it, and a note followed by '~' to glide into it.
    Held notes get vibrato after their third row."""
    held, held_for, gliding = None, 0, False
    volume_byte = vol(volume) if volume else 0
    for r, token in enumerate(tokens):
        if token == "-":
            held_for += 1
            if gliding:
                pat.fx(r, channel, TONE_PORTA, 0)
            elif held is not None and held_for >= 3:
                pat.fx(r, channel, VIBRATO, 0x54 if held_for == 3 else 0)
            continue
        held_for, gliding = 0, False
        if token == "^":
            pat.put(r, channel, KEY_OFF)
            held = None
        elif token.endswith("~"):
            pat.put(r, channel, note(token[:-1]), 0, volume_byte, TONE_PORTA, 0x10)
            held, gliding = token, True
        else:
            pat.put(r, channel, note(token), I_LEAD, volume_byte,
                    SET_PAN if pan else None, pan or 0)
            held = token


PHRASE_1 = ("E5 - - - - - D5 - C5 - - - B4 - C5 -",
            "A4 - - - - - - - C5 - - - F5 - - -",
            "E5 - - - - - D5 - E5 - - - G5 - - -",
            "D5~ - - - - - - - - - ^ - B4 - D5 -")
PHRASE_2 = ("E5 - - - - - D5 - C5 - - - D5 - E5 -",
            "F5 - - - - - E5 - C5 - - - A4 - C5 -",
            "B4 - - - D5 - - - G5 - - - F5 - D5 -",
            "E5 - - - - - - - - - - - G#4 - B4 -")
PHRASE_3 = ("A5 - - - G5 - E5 - - - C5 - D5 - E5 -",
            "F5 - - - E5 - C5 - - - A4 - C5 - F5 -",
            "G5 - - - E5 - C5 - - - E5 - G5 - C6 -",
            "B5~ - - - - - - - A5 - G5 - D5 - B4 -")
PHRASE_4 = ("C6 - - - B5 - A5 - - - E5 - A5 - B5 -",
            "C6 - - - A5 - F5 - - - A5 - C6 - - -",
            "D6 - - - B5 - G5 - - - D6 - B5 - G5 -",
            "G#5 - - - - - E5 - - - - - B4 - ^ -")
BREAK_1 = ("A4 - - - - - - - C5 - - - - - - -",
           "B4 - - - - - - - D5~ - - - - - - -",
           "E5 - - - - - - - - - - - D5 - B4 -",
           "C5 - - - - - - - - - - - ^ - - -")
BREAK_2 = ("D5 - - - - - - - F5 - - - - - A5 -",
           "G5 - - - F5 - - - C5 - - - - - A4 -",
           "B4 - - - - - - - D5 - - - G5 - - -",
           "G#5 - - - - - - - - - - - - - - ^")
BREAK_3 = ("C5 - - - A4 - C5 - F5 - - - E5 - C5 -",
           "D5 - - - B4 - D5 - G5 - - - F5 - D5 -",
           "E5 - - - - - - - - - - - D5 - B4 -",
           "C5 - - - - - - - - - - - ^ - - -")
OUTRO = ("E5 - - - - - D5 - C5 - - - B4 - C5 -",
         "A4 - - - - - - - C5 - - - F5 - - -",
         "E5 - - - - - D5 - B4 - - - G4 - - -",
         "A4 - - - - - - - - - - - - - ^ -")


def song_start(pat):
    """Tempo, speed and global volume, also heard again at the restart position."""
    pat.fx(0, FX, SPEED_TEMPO, SPEED)
    pat.fx(0, LEAD, SPEED_TEMPO, BPM)
    pat.fx(0, BASS, GLOBAL_VOLUME, 0x40)


def intro_1():
    p = Pattern()
    song_start(p)
    pads(p, PROG_A)
    for channel in PADS:                 # the first chord swells in
        p.rows[0][channel][2] = vol(4)
    pad_fade_in(p, 0, 6, speed=1)
    arp16(p, PROG_A, volume=14, every=2, bars=(2, 3))
    hats(p, (3,), "8th", level=0.6)
    riser(p, 48, 15, speed=1)
    return p


def intro_2():
    p = Pattern()
    crash(p, 0, 24)
    pads(p, PROG_B)
    bass(p, PROG_B, "long")
    arp16(p, PROG_B, volume=18, every=2)
    hats(p, range(4), "16th", level=0.7)
    kicks(p, (3,))
    for i, r in enumerate((56, 58, 60, 61, 62, 63)):
        p.put(r, SNARE, DRUM_NOTE, I_SNARE, vol(20 + 6 * i))
    return p


def build_1():
    p = Pattern()
    song_start(p)
    crash(p)
    pads(p, PROG_A)
    bass(p, PROG_A, "offbeat")
    kicks(p, range(4))
    snares(p, range(4), ghosts=False)
    hats(p, range(4))
    arp16(p, PROG_A, volume=20)
    return p


def build_2():
    p = Pattern()
    pads(p, PROG_B)
    bass(p, PROG_B, "offbeat")
    kicks(p, range(3))
    snares(p, range(3))
    hats(p, range(3))
    chip(p, PROG_B[:3])
    riser(p, 32, 31, speed=2)
    # The last bar is a snare roll, faster each beat.
    for step in range(16):
        effect = E_RETRIG | (3 if step < 8 else 2)
        p.put(48 + step, SNARE, DRUM_NOTE, I_SNARE, vol(24 + 2 * step), EXTENDED, effect)
    p.put(48, BASS, note("E2"), I_BASS, vol(48))
    return p


def main_pattern(prog, phrase, arp_style, fill=False):
    p = Pattern()
    crash(p)
    pads(p, prog)
    bass(p, prog, "rolling")
    kicks(p, range(4))
    snares(p, range(4))
    hats(p, range(4))
    melody(p, phrase)
    if arp_style == "16th":
        arp16(p, prog)
    elif arp_style == "chip":
        chip(p, prog)
    if fill:
        # Into the break: the last beat's snares retrigger, the bass dives, and a zap falls.
        for r in (60, 61, 62, 63):
            p.put(r, SNARE, DRUM_NOTE, I_SNARE, vol(40), EXTENDED, E_RETRIG | 3)
        for r in (60, 61, 62, 63):
            p.rows[r][BASS] = [0, 0, 0, 0, 0]
        p.put(60, BASS, note("E2"), I_BASS, vol(56), PORTA_DOWN, 0x10)
        for r in (61, 62, 63):
            p.fx(r, BASS, PORTA_DOWN, 0)
        p.put(56, FX, note("C7"), I_LEAD, vol(24), PORTA_DOWN, 0x20)
        for r in range(57, 60):
            p.fx(r, FX, PORTA_DOWN, 0)
        p.put(60, FX, KEY_OFF)
    return p


def break_1():
    p = Pattern()
    pads(p, PROG_BREAK_1, volume=34, tremolo=True)
    bass(p, PROG_BREAK_1, "long")
    melody(p, BREAK_1)
    for bar in range(4):
        for step in (2, 6, 10, 14):
            p.put(bar * BAR + step, HATS, CLOSED_HAT, I_HATS, vol(16), SET_PAN, 0x30 + 0x30 * (step // 4))
    # The first bar is heard twice.
    p.fx(0, FX, EXTENDED, E_PATTERN_LOOP)
    p.fx(15, FX, EXTENDED, E_PATTERN_LOOP | 1)
    return p


def break_2():
    p = Pattern()
    pads(p, PROG_BREAK_2, volume=32)
    bass(p, PROG_BREAK_2, "offbeat")
    melody(p, BREAK_2)
    kicks(p, range(4), rows=(0, 8))
    hats(p, range(4), "8th", level=0.8)
    arp16(p, PROG_BREAK_2, volume=16, every=2)
    # The first bar (D minor) is heard twice; the E bar at the end has a snare on every beat.
    p.fx(0, FX, EXTENDED, E_PATTERN_LOOP)
    p.fx(15, FX, EXTENDED, E_PATTERN_LOOP | 1)
    for r in range(48, 64, 4):
        p.put(r, SNARE, DRUM_NOTE, I_SNARE, vol(30))
    return p


def break_3():
    p = Pattern()
    crash(p, 0, 20)
    pads(p, PROG_BREAK_1, volume=32)
    bass(p, PROG_BREAK_1, "offbeat")
    melody(p, BREAK_3)
    kicks(p, range(4))
    snares(p, range(4), ghosts=False)
    hats(p, range(4))
    arp16(p, PROG_BREAK_1, volume=20)
    return p


def drum_fill():
    """Two bars (a pattern break ends it after row 31): a snare roll growing
    denser, hats retriggering, and a riser, back into the main part."""
    p = Pattern()
    pads(p, ("G", "E"), volume=30)
    bass(p, ("G", "E"), "offbeat")
    kicks(p, (0,))
    for r in range(0, 32):
        if r < 16 and r % 2:
            continue
        if r < 24:
            p.put(r, SNARE, DRUM_NOTE, I_SNARE, vol(20 + r), SAMPLE_OFFSET if r % 4 == 2 else None, 0x03)
        else:
            p.put(r, SNARE, DRUM_NOTE, I_SNARE, vol(44 + (r - 24) * 2), EXTENDED,
                  E_RETRIG | (3 if r < 28 else 2))
    for r in range(16, 32, 2):
        p.put(r, HATS, OPEN_HAT, I_HATS, vol(24), MULTI_RETRIG, 0x83)
    riser(p, 0, 31, speed=3)
    p.fx(31, LEAD, PATTERN_BREAK, 0)
    return p


def outro():
    p = Pattern()
    crash(p)
    pads(p, ("Am", "F", "C", "Am"))
    bass(p, ("Am", "F", "C", "Am"), "rolling")
    for r in range(48, 64):              # the last bar ends on one long A
        p.rows[r][BASS] = [0, 0, 0, 0, 0]
    p.put(48, BASS, note("A1"), I_BASS, vol(50))
    kicks(p, range(3))
    kicks(p, (3,), rows=(0,))
    snares(p, range(3))
    hats(p, range(3), "8th")
    melody(p, OUTRO)
    # The song slows down and fades before it starts again.
    p.fx(32, ARP, GLOBAL_VOLUME, 0x34)
    p.fx(48, ARP, GLOBAL_VOLUME, 0x28)
    p.fx(48, FX, SPEED_TEMPO, 0x94)
    p.fx(56, FX, SPEED_TEMPO, SPEED + 1)
    p.fx(60, FX, SPEED_TEMPO, 0x8A)
    for channel in PADS:
        for r in range(54, 64):
            p.fx(r, channel, VOLUME_SLIDE, 0x01)
    return p


def make_song():
    patterns = {
        "intro 1": intro_1(),
        "intro 2": intro_2(),
        "build 1": build_1(),
        "build 2": build_2(),
        "main 1": main_pattern(PROG_A, PHRASE_1, "16th"),
        "main 2": main_pattern(PROG_B, PHRASE_2, "16th"),
        "main 3": main_pattern(PROG_A, PHRASE_3, "chip"),
        "main 4 into break": main_pattern(PROG_B, PHRASE_4, "16th", fill=True),
        "break 1": break_1(),
        "break 2": break_2(),
        "break 3": break_3(),
        "fill": drum_fill(),
        "main 3 high": main_pattern(PROG_A, PHRASE_3, "16th"),
        "main 4": main_pattern(PROG_B, PHRASE_4, "chip"),
        "outro": outro(),
    }
    names = list(patterns)
    sections = [
        "intro 1", "intro 2",
        "build 1", "build 2",
        "main 1", "main 2", "main 3", "main 4 into break",
        "break 1", "break 2", "break 3", "fill",
        "main 1", "main 2", "main 3 high", "main 4", "main 1", "main 2", "main 3", "main 4",
        "outro",
    ]
    orders = [names.index(s) for s in sections]
    restart = sections.index("build 1")
    return song_bytes("fernhollow remix", orders, restart, list(patterns.values()),
                      make_instruments())


def main():
    path = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "remix2.xm")
    data = make_song()
    with open(path, "wb") as out:
        out.write(data)


if __name__ == "__main__":
    main()
