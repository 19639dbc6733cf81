#!/usr/bin/env python3
"""Writes ui/win32/vts.ico: the tray icon, one 16 x 16 image with 16 colours (4 bits per pixel).

The picture is a small monitor with a blue screen and a green arrow, drawn from the text
grid below so it can be changed by hand."""
import struct
import sys

# The standard 16-colour palette as red, green, blue.
PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128),
    (0, 128, 128), (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0),
    (255, 255, 0), (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
# Each character is a palette index in hexadecimal; '.' is transparent.
GRID = [
    "................",
    ".88888888888888.",
    ".8FFFFFFFFFFFF8.",
    ".8F4444444444F8.",
    ".8F44444A4444F8.",
    ".8F44444AA444F8.",
    ".8F4AAAAAAA44F8.",
    ".8F4AAAAAAAA4F8.",
    ".8F4AAAAAAA44F8.",
    ".8F44444AA444F8.",
    ".8F44444A4444F8.",
    ".8FFFFFFFFFFFF8.",
    ".88888888888888.",
    "......8888......",
    "....88888888....",
    "................",
]


def main(path):
    xor = bytearray()
    and_mask = bytearray()
    for row in reversed(GRID):  # bottom-up, like every DIB
        for x in range(0, 16, 2):
            hi = 0 if row[x] == "." else int(row[x], 16)
            lo = 0 if row[x + 1] == "." else int(row[x + 1], 16)
            xor.append((hi << 4) | lo)
        bits = 0
        for x in range(16):
            bits = (bits << 1) | (1 if row[x] == "." else 0)
        and_mask += struct.pack(">H", bits) + b"\0\0"  # rows padded to 4 bytes
    header = struct.pack("<IiiHHIIiiII", 40, 16, 32, 1, 4, 0, len(xor) + len(and_mask), 0, 0, 16, 0)
    palette = b"".join(struct.pack("BBBB", b, g, r, 0) for (r, g, b) in PALETTE)
    image = header + palette + bytes(xor) + bytes(and_mask)
    icondir = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", 16, 16, 16, 0, 1, 4, len(image), 6 + 16)
    with open(path, "wb") as f:
        f.write(icondir + entry + image)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "ui/win32/vts.ico")
