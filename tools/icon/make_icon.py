#!/usr/bin/env python3
"""Writes the program icon as sfx.ico: 16, 32, 48 and 256 pixels, 32-bit
colour with alpha, each image PNG-compressed (Vista and later, and Wine,
load PNG icon images at every size).

The icon is drawn here rather than kept as an opaque binary so that it can be
changed in a text editor: a box with a zip fastener down its middle. The
shapes are laid out on a 32-unit grid and drawn with 4x4 supersampling, so
every size is derived from the same drawing. The output is generated: do not
edit sfx.ico, run this script (tests/mksfx checks that the two agree)."""
import struct
import sys
import zlib

SIZES = (16, 32, 48, 256)
SUPERSAMPLE = 4

# (x0, y0, x1, y1) on the 32-unit grid, colour as RGB; later shapes paint over
# earlier ones.
SHAPES = [
    ((3, 7, 29, 29), (0x1f, 0x5f, 0xae)),    # the box
    ((3, 4, 29, 9), (0x0b, 0x2e, 0x59)),     # its lid
    ((14, 4, 18, 29), (0xf2, 0xc2, 0x30)),   # the fastener
] + [((13, y, 19, y + 2), (0xf2, 0xc2, 0x30)) for y in range(10, 28, 4)] + [  # its teeth
    ((13, 12, 19, 16), (0xff, 0xff, 0xff)),  # the pull
]


def draw(size):
    """RGBA rows, top row first; each pixel the mean of its samples."""
    n = size * SUPERSAMPLE
    unit = n / 32.0
    rows = []
    for y in range(size):
        row = bytearray()
        for x in range(size):
            r = g = b = a = 0
            for sy in range(SUPERSAMPLE):
                for sx in range(SUPERSAMPLE):
                    px, py = (x * SUPERSAMPLE + sx + 0.5) / unit, (y * SUPERSAMPLE + sy + 0.5) / unit
                    colour = None
                    for (x0, y0, x1, y1), c in SHAPES:
                        if x0 <= px < x1 and y0 <= py < y1:
                            colour = c
                    if colour:
                        r, g, b, a = r + colour[0], g + colour[1], b + colour[2], a + 1
            samples = SUPERSAMPLE * SUPERSAMPLE
            # colour averaged over the covered samples only (straight alpha)
            row += bytes((r // a, g // a, b // a, 255 * a // samples) if a else (0, 0, 0, 0))
        rows.append(bytes(row))
    return rows


def png(size, rows):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    # filter 0 (none) or 2 (up) on every row, whichever packs smaller: up
    # turns the tall flat shapes of the large image into runs of zeros, the
    # small ones pack better as they are
    def filtered(kind):
        raw = bytearray()
        prev = bytes(len(rows[0]))
        for row in rows:
            raw.append(kind)
            raw += row if kind == 0 else bytes((c - p) & 0xFF for c, p in zip(row, prev))
            prev = row
        return zlib.compress(bytes(raw), 9)
    data = min((filtered(kind) for kind in (0, 2)), key=len)
    ihdr = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8 bits, RGBA
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", data) + chunk(b"IEND", b"")


def main(path):
    images = [png(size, draw(size)) for size in SIZES]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in zip(SIZES, images):
        # width and height 0 stand for 256; 1 plane, 32 bits a pixel
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    with open(path, "wb") as f:
        f.write(out + b"".join(images))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "sfx.ico")
