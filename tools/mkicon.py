#!/usr/bin/env python3
"""Draws the program's icon, a small open book with a blue-white-red band, and writes it
as a 32x32, 16-colour .ico (run once; the output res/klw.ico is committed).

Usage: tools/mkicon.py [output.ico]
"""
import struct
import sys

# The standard 16-colour VGA palette, as (blue, green, red, 0) quads.
PALETTE = [
    (0x00, 0x00, 0x00), (0x80, 0x00, 0x00), (0x00, 0x80, 0x00), (0x80, 0x80, 0x00),
    (0x00, 0x00, 0x80), (0x80, 0x00, 0x80), (0x00, 0x80, 0x80), (0xC0, 0xC0, 0xC0),
    (0x80, 0x80, 0x80), (0xFF, 0x00, 0x00), (0x00, 0xFF, 0x00), (0xFF, 0xFF, 0x00),
    (0x00, 0x00, 0xFF), (0xFF, 0x00, 0xFF), (0x00, 0xFF, 0xFF), (0xFF, 0xFF, 0xFF),
]  # (r, g, b)
BLACK, DARK_BLUE, TEAL, LIGHT_GREY, GREY, RED, BLUE, WHITE = 0, 4, 6, 7, 8, 9, 12, 15

SIZE = 32


def draw():
    """Returns 32 rows of 32 palette indices, the top row first."""
    px = [[TEAL] * SIZE for _ in range(SIZE)]

    # The flag band across the top: blue, white, red.
    for y in range(2, 10):
        for x in range(4, 28):
            px[y][x] = BLUE if x < 12 else WHITE if x < 20 else RED
    for x in range(3, 29):
        px[1][x] = BLACK
        px[10][x] = BLACK
    for y in range(1, 11):
        px[y][3] = BLACK
        px[y][28] = BLACK

    # The open book: two pages meeting at a spine, a dark cover showing under them.
    for y in range(13, 30):
        for x in range(2, 30):
            px[y][x] = DARK_BLUE
    for y in range(13, 28):
        for x in range(3, 29):
            px[y][x] = WHITE
    for y in range(13, 29):
        px[y][15] = GREY
        px[y][16] = GREY
    for x in range(3, 29):
        px[13][x] = BLACK if x not in (15, 16) else GREY
    # Lines of text on both pages.
    for y in range(16, 27, 2):
        for x in list(range(5, 13)) + list(range(19, 27)):
            px[y][x] = LIGHT_GREY if (x + y) % 7 else GREY
    return px


def ico_bytes(px):
    width = height = SIZE
    header = struct.pack("<IiiHHIIiiII", 40, width, 2 * height, 1, 4, 0, 640, 0, 0, 0, 0)
    colours = b"".join(struct.pack("<BBBB", b, g, r, 0) for (r, g, b) in PALETTE)
    xor_bits = bytearray()
    for row in reversed(px):  # bitmaps are stored bottom-up
        for x in range(0, width, 2):
            xor_bits.append((row[x] << 4) | row[x + 1])
    and_mask = bytes(4 * height)  # every pixel opaque
    image = header + colours + bytes(xor_bits) + and_mask
    assert len(image) == 744, len(image)
    directory = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", width, height, 16, 0, 1, 4, len(image), 6 + 16)
    return directory + entry + image


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "res/klw.ico"
    with open(out, "wb") as f:
        f.write(ico_bytes(draw()))


if __name__ == "__main__":
    main()
