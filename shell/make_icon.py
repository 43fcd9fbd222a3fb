#!/usr/bin/env python3
"""Writes MAINICON.ico: one 32x32 image in 16 colours, a yellow question mark
on a blue disc. Run it again only to change the picture; the .ico is kept in
the repository."""
import struct
import sys

# A 16-colour palette, each entry as (blue, green, red).
PALETTE = [
    (0, 0, 0), (0x80, 0, 0), (0, 0x80, 0), (0x80, 0x80, 0),
    (0, 0, 0x80), (0x80, 0, 0x80), (0, 0x80, 0x80), (0x80, 0x80, 0x80),
    (0xC0, 0xC0, 0xC0), (0xFF, 0, 0), (0, 0xFF, 0), (0xFF, 0xFF, 0),
    (0, 0, 0xFF), (0xFF, 0, 0xFF), (0, 0xFF, 0xFF), (0xFF, 0xFF, 0xFF),
]
BLACK, NAVY, BLUE, YELLOW = 0, 1, 9, 14  # indexes into PALETTE

MARK = [  # 16 wide, 20 high; centred on the disc
    "....XXXXXXX.....",
    "..XXXXXXXXXXX...",
    ".XXXXX...XXXXX..",
    ".XXXX.....XXXX..",
    ".XXXX.....XXXX..",
    "..........XXXX..",
    ".........XXXX...",
    "........XXXX....",
    ".......XXXX.....",
    "......XXXX......",
    "......XXXX......",
    "......XXXX......",
    "......XXXX......",
    "................",
    "................",
    "......XXXX......",
    "......XXXX......",
    "......XXXX......",
    "................",
    "................",
]


def picture():
    """Rows top to bottom of (colour index or None for transparent)."""
    rows = []
    for y in range(32):
        row = []
        for x in range(32):
            dx, dy = x - 15.5, y - 15.5
            r2 = dx * dx + dy * dy
            if r2 > 15.5 * 15.5:
                row.append(None)
            elif r2 > 14.0 * 14.0:
                row.append(NAVY)
            else:
                row.append(BLUE)
            my, mx = y - 6, x - 8
            if 0 <= my < len(MARK) and 0 <= mx < 16 and MARK[my][mx] == "X":
                row[x] = YELLOW
        rows.append(row)
    return rows


def ico_bytes():
    rows = picture()
    xor = bytearray()
    mask = bytearray()
    for row in reversed(rows):  # bottom-up
        for x in range(0, 32, 2):
            a = row[x] if row[x] is not None else BLACK
            b = row[x + 1] if row[x + 1] is not None else BLACK
            xor.append((a << 4) | b)
        bits = 0
        for x in range(32):
            bits = (bits << 1) | (1 if row[x] is None else 0)
        mask += struct.pack(">I", bits)
    header = struct.pack("<IiiHHIIiiII", 40, 32, 64, 1, 4, 0, len(xor) + len(mask), 0, 0, 16, 0)
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for (b, g, r) in PALETTE)
    image = header + palette + bytes(xor) + bytes(mask)
    directory = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", 32, 32, 16, 0, 1, 4, len(image), 6 + 16)
    return directory + entry + image


if __name__ == "__main__":
    out = sys.argv[1] if len(sys.argv) > 1 else "MAINICON.ico"
    with open(out, "wb") as f:
        f.write(ico_bytes())
