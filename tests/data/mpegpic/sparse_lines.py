#!/usr/bin/env python3
"""Writes sparse_lines.m1v: an MPEG-1 stream made to exercise the inverse
DCT on lines whose inputs are partly zero. One I picture and eleven P
pictures (every macroblock coded, zero motion, so each P block is its
residual added to the previous picture), 128x128, every block carrying a
few coefficients in one of the shapes below, all written with escape codes.
The pseudo-random generator is seeded, so the file is the same on every run.
Usage: sparse_lines.py OUT.m1v"""
import random, sys

ZIGZAG = [0, 1, 8, 16, 9, 2, 3, 10, 17, 24, 32, 25, 18, 11, 4, 5, 12, 19, 26, 33, 40, 48, 41, 34,
          27, 20, 13, 6, 7, 14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37,
          44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63]
SCAN = {n: z for z, n in enumerate(ZIGZAG)}  # natural position -> scan position
WIDTH, HEIGHT, PICTURES = 128, 128, 12


class BitWriter:
    def __init__(self):
        self.bits = []

    def put(self, value, count):
        self.bits.extend((value >> i) & 1 for i in range(count - 1, -1, -1))

    def start_code(self, code):
        while len(self.bits) % 8:
            self.bits.append(0)
        self.put(0x000001, 24)
        self.put(code, 8)

    def data(self):
        while len(self.bits) % 8:
            self.bits.append(0)
        return bytes(int(''.join(map(str, self.bits[i:i + 8])), 2)
                     for i in range(0, len(self.bits), 8))


def coefficients(w, levels):
    """Escape-coded run/level pairs of {natural position: level}, then end of block."""
    last = 0 if intra_block else -1
    for z, level in sorted((SCAN[n], v) for n, v in levels.items()):
        w.put(1, 6)
        w.put(z - last - 1, 6)
        last = z
        if -127 <= level <= 127:
            w.put(level & 0xFF, 8)
        elif level > 0:
            w.put(0, 8), w.put(level, 8)
        else:
            w.put(0x80, 8), w.put(level + 256, 8)
    w.put(0b10, 2)


def shape(rnd, intra):
    """A few levels in one row, one column, the top-left corner or anywhere."""
    kind = rnd.randrange(5)
    first = 1 if intra else 0
    if kind == 0:
        spots = [k for k in range(first, 8) if rnd.random() < 0.5]
    elif kind == 1:
        spots = [8 * k for k in range(first, 8) if rnd.random() < 0.5]
    elif kind == 2:
        spots = [r * 8 + c for r in range(3) for c in range(3) if rnd.random() < 0.4]
    else:
        spots = [rnd.randrange(first, 64) for _ in range(rnd.choice([1, 2, 3, 5]))]
    levels = {n: rnd.randint(-90, 90) for n in spots if n >= first}
    return {n: v for n, v in levels.items() if v} or ({} if intra else {0: rnd.choice([-3, 3])})


intra_block = True
rnd = random.Random(1180)
w = BitWriter()
w.start_code(0xB3)
for value, count in ((WIDTH, 12), (HEIGHT, 12), (1, 4), (3, 4), (0x3FFFF, 18), (1, 1), (20, 10),
                     (0, 1), (1, 1)):
    w.put(value, count)
for _ in range(64):
    w.put(8, 8)  # intra matrix: all 8
w.put(1, 1)
for _ in range(64):
    w.put(8, 8)  # non-intra matrix: all 8
w.start_code(0xB8)
w.put(1 << 12, 25)  # time code 0:00:00 with its marker bit
w.put(0b10, 2)      # closed GOP
w.put(0, 5)
mb_columns, mb_rows = WIDTH // 16, HEIGHT // 16
for picture in range(PICTURES):
    intra = picture == 0
    intra_block = intra
    w.start_code(0x00)
    w.put(picture, 10)
    w.put(1 if intra else 2, 3)
    w.put(0xFFFF, 16)
    if not intra:
        w.put(0, 1), w.put(1, 3)  # full-pel flag, forward f_code 1
    w.put(0, 1)
    for row in range(mb_rows):
        w.start_code(0x01 + row)
        w.put(rnd.choice([1, 2, 3]), 5)
        w.put(0, 1)
        for _ in range(mb_columns):
            w.put(1, 1)  # address increment 1
            if intra:
                w.put(1, 1)  # intra
            else:
                w.put(0b01, 2)  # coded, no motion compensation
                w.put(0b001100, 6)  # all six blocks coded
            for block in range(6):
                if intra:
                    if block < 4:
                        w.put(0b101, 3), w.put(rnd.randrange(8), 3)  # luminance DC size 3
                    else:
                        w.put(0b110, 3), w.put(rnd.randrange(8), 3)  # chrominance DC size 3
                coefficients(w, shape(rnd, intra))
w.start_code(0xB7)
with open(sys.argv[1], 'wb') as out:
    out.write(w.data())
