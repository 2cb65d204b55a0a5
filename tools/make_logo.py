#!/usr/bin/env python3
"""Draws the app's logo (app/ui/components/assets/logo.png): a white "V" on a
rounded square shaded from the accent colour, 128 x 128, anti-aliased by
supersampling. Pure Python, no imaging library needed.

    python3 tools/make_logo.py app/ui/components/assets/logo.png
"""
import struct
import sys
import zlib

SIZE = 128
SAMPLES = 4  # per axis, per pixel
RADIUS = 30
TOP = (0x8E, 0x9B, 0xFF)
BOTTOM = (0x5A, 0x67, 0xE8)
MARK = [(30, 34), (50, 34), (64, 78), (78, 34), (98, 34), (74, 98), (54, 98)]


def in_rounded_square(x, y):
    cx = min(max(x, RADIUS), SIZE - RADIUS)
    cy = min(max(y, RADIUS), SIZE - RADIUS)
    return (x - cx) ** 2 + (y - cy) ** 2 <= RADIUS ** 2


def in_polygon(x, y, points):
    inside = False
    j = len(points) - 1
    for i, (xi, yi) in enumerate(points):
        xj, yj = points[j]
        if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
            inside = not inside
        j = i
    return inside


def pixel(px, py):
    square = mark = 0
    for sy in range(SAMPLES):
        for sx in range(SAMPLES):
            x = px + (sx + 0.5) / SAMPLES
            y = py + (sy + 0.5) / SAMPLES
            if in_rounded_square(x, y):
                square += 1
                if in_polygon(x, y, MARK):
                    mark += 1
    total = SAMPLES * SAMPLES
    if square == 0:
        return (0, 0, 0, 0)
    t = py / (SIZE - 1)
    base = [round(a + (b - a) * t) for a, b in zip(TOP, BOTTOM)]
    share = mark / square
    rgb = [round(c + (255 - c) * share) for c in base]
    return (rgb[0], rgb[1], rgb[2], round(255 * square / total))


def png(width, height, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + bytes(v for p in row for v in p) for row in rows)
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "logo.png"
    rows = [[pixel(x, y) for x in range(SIZE)] for y in range(SIZE)]
    with open(out, "wb") as f:
        f.write(png(SIZE, SIZE, rows))


if __name__ == "__main__":
    main()
