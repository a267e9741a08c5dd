#!/usr/bin/env python3
"""Writes a 16-bit WAV file of held values for the tool's script tests:
    makewav.py FILE FRAMES CHANNELS SEED [--header plain|placeholder]
Values hold for a few frames and then change, differently in each channel; a
block of frames is made once and repeated with its first frame changed, so
that hundreds of megabytes take a second."""

import random
import struct
import sys

BLOCK_FRAMES = 1 << 18


def main():
    path, frames, channels, seed = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
    header = sys.argv[6] if len(sys.argv) > 6 and sys.argv[5] == "--header" else "plain"
    rnd = random.Random(seed)
    values = []
    held = [0] * channels
    for i in range(BLOCK_FRAMES):
        for c in range(channels):
            if rnd.random() < 0.1:
                held[c] = rnd.randint(-2000, 2000)
            values.append(held[c])
    block = struct.pack(f"<{len(values)}h", *values)
    frame = 2 * channels
    data_bytes = frames * frame
    if header == "placeholder":
        riff, data = 0xFFFFFFFF, 0xFFFFFFFF
    else:
        riff, data = 36 + data_bytes, data_bytes
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", riff) + b"WAVE")
        f.write(b"fmt " + struct.pack("<IHHIIHH", 16, 1, channels, 48000, 48000 * frame, frame, 16))
        f.write(b"data" + struct.pack("<I", data))
        left, n = data_bytes, 0
        while left > 0:
            piece = bytearray(block[: min(left, len(block))])
            piece[0:2] = struct.pack("<h", n % 30000)
            f.write(piece)
            left -= len(piece)
            n += 1


if __name__ == "__main__":
    main()
