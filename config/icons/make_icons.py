#!/usr/bin/env python3
"""Draws the Velmora application icon (a white V on a teal rounded square) and writes
32x32.png, 128x128.png and icon.ico (PNG images of 16 to 256 pixels) beside this script."""
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
TEAL = (0x0F, 0x76, 0x6E)
WHITE = (0xFF, 0xFF, 0xFF)


def inside_rounded_square(x, y, radius):
    cx = min(max(x, radius), 1 - radius)
    cy = min(max(y, radius), 1 - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def distance_to_segment(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


def sample(x, y):
    """Colour and alpha of one point of the unit square."""
    if not inside_rounded_square(x, y, 0.2):
        return None
    stroke = 0.075
    left = distance_to_segment(x, y, 0.27, 0.25, 0.5, 0.76)
    right = distance_to_segment(x, y, 0.73, 0.25, 0.5, 0.76)
    return WHITE if min(left, right) <= stroke else TEAL


def render(size, supersample=4):
    rows = []
    n = supersample
    for row in range(size):
        line = bytearray()
        for col in range(size):
            r = g = b = a = 0
            for sy in range(n):
                for sx in range(n):
                    colour = sample((col + (sx + 0.5) / n) / size, (row + (sy + 0.5) / n) / size)
                    if colour is not None:
                        r += colour[0]
                        g += colour[1]
                        b += colour[2]
                        a += 1
            if a:
                line += bytes((r // a, g // a, b // a, 255 * a // (n * n)))
            else:
                line += bytes(4)
        rows.append(bytes(line))
    return rows


def png(size):
    raw = b"".join(b"\x00" + row for row in render(size))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def ico(sizes):
    images = [png(size) for size in sizes]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in zip(sizes, images):
        side = 0 if size >= 256 else size
        out += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + b"".join(images)


if __name__ == "__main__":
    for size in (32, 128):
        with open(os.path.join(HERE, f"{size}x{size}.png"), "wb") as f:
            f.write(png(size))
    with open(os.path.join(HERE, "icon.ico"), "wb") as f:
        f.write(ico([16, 24, 32, 48, 64, 256]))
