#!/usr/bin/env python3
"""Wraps raw 16-bit stereo little-endian PCM in a WAV header: pcm2wav.py IN.pcm OUT.wav RATE"""
import struct
import sys


def main(source, destination, rate):
    with open(source, "rb") as f:
        pcm = f.read()
    pcm = pcm[: len(pcm) - len(pcm) % 4]
    header = b"RIFF" + struct.pack("<I", 36 + len(pcm)) + b"WAVE"
    header += b"fmt " + struct.pack("<IHHIIHH", 16, 1, 2, rate, rate * 4, 4, 16)
    header += b"data" + struct.pack("<I", len(pcm))
    with open(destination, "wb") as f:
        f.write(header + pcm)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2], int(sys.argv[3]))
