#!/usr/bin/env python3
"""Writes the program icon (32x32 and 16x16, 16 colours) as sfx.ico.

The icon is drawn here rather than kept as an opaque binary so that it can be
changed in a text editor: a box with a zip fastener down its middle."""
import struct
import sys

PALETTE = [(0, 0, 0), (0x1f, 0x5f, 0xae), (0x0b, 0x2e, 0x59), (0xf2, 0xc2, 0x30), (0xff, 0xff, 0xff)] + [(0, 0, 0)] * 11


def draw(size):
    s = size / 32.0
    px = [[None] * size for _ in range(size)]
    def fill(x0, y0, x1, y1, colour):
        for y in range(int(y0 * s), int(y1 * s)):
            for x in range(int(x0 * s), int(x1 * s)):
                px[y][x] = colour
    fill(3, 7, 29, 29, 1)        # the box
    fill(3, 4, 29, 9, 2)         # its lid
    fill(14, 4, 18, 29, 3)       # the fastener
    for y in range(10, 28, 4):   # its teeth
        fill(13, y, 19, y + 2, 3)
    fill(13, 12, 19, 16, 4)      # the pull
    return px


def image(size):
    px = draw(size)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 4, 0, 0, 0, 0, 16, 0)
    palette = b"".join(struct.pack("BBBB", b, g, r, 0) for (r, g, b) in PALETTE)
    xor = bytearray()
    andmask = bytearray()
    row_and = ((size + 31) // 32) * 4
    for y in reversed(range(size)):
        row = bytearray()
        for x in range(0, size, 2):
            hi = px[y][x] or 0
            lo = px[y][x + 1] or 0
            row.append((hi << 4) | lo)
        xor += row
        bits = bytearray(row_and)
        for x in range(size):
            if px[y][x] is None:
                bits[x // 8] |= 0x80 >> (x % 8)
        andmask += bits
    return header + palette + bytes(xor) + bytes(andmask)


def main(path):
    images = [image(32), image(16)]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in zip((32, 16), images):
        out += struct.pack("<BBBBHHII", size, size, 16, 0, 1, 4, len(data), offset)
        offset += len(data)
    with open(path, "wb") as f:
        f.write(out + b"".join(images))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "sfx.ico")
