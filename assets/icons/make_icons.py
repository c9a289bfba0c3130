#!/usr/bin/env python3
"""Draws the application icon (a white "Q" on a rounded indigo square) and writes every size
the bundle needs: PNGs, a Windows .ico and a macOS .icns, both holding PNG images.
Standard library only; run it again after changing the drawing."""

import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def coverage(distance):
    """Anti-aliased coverage of a pixel whose centre lies `distance` pixels outside a shape."""
    return max(0.0, min(1.0, 0.5 - distance))


def draw(size):
    rows = []
    s = size / 128.0  # the drawing is laid out on a 128-pixel grid
    for y in range(size):
        row = bytearray([0])  # PNG filter type: none
        for x in range(size):
            px, py = (x + 0.5) / s, (y + 0.5) / s
            # Rounded square, radius 28, filling the grid with a 4-pixel margin.
            qx, qy = abs(px - 64) - 32, abs(py - 64) - 32
            outside = math.hypot(max(qx, 0), max(qy, 0)) + min(max(qx, qy), 0) - 28
            square = coverage(outside * s)
            # Vertical indigo gradient.
            t = py / 128
            base = (int(79 - 30 * t), int(70 - 35 * t), int(229 - 60 * t))
            # The "Q": a ring and a diagonal tail.
            ring = abs(math.hypot(px - 62, py - 60) - 26) - 7
            ax, ay, bx, by = 72, 72, 94, 96
            h = max(0.0, min(1.0, ((px - ax) * (bx - ax) + (py - ay) * (by - ay)) /
                             ((bx - ax) ** 2 + (by - ay) ** 2)))
            tail = math.hypot(px - ax - h * (bx - ax), py - ay - h * (by - ay)) - 7
            glyph = coverage(min(ring, tail) * s)
            r, g, b = (round(c + (255 - c) * glyph) for c in base)
            row += bytes((r, g, b, round(255 * square)))
        rows.append(bytes(row))

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(b"".join(rows), 9)) + chunk(b"IEND", b""))


def write(name, data):
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)


def main():
    png = {size: draw(size) for size in (16, 32, 128, 256)}
    write("32x32.png", png[32])
    write("128x128.png", png[128])
    write("128x128@2x.png", png[256])

    # .ico: a directory of PNG images (width/height 0 stands for 256).
    sizes = (16, 32, 128, 256)
    entries, offset = b"", 6 + 16 * len(sizes)
    for size in sizes:
        entries += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32,
                               len(png[size]), offset)
        offset += len(png[size])
    write("icon.ico", struct.pack("<HHH", 0, 1, len(sizes)) + entries +
          b"".join(png[size] for size in sizes))

    # .icns: PNG entries for 32 (ic11: 16@2x), 128 (ic07) and 256 (ic08) pixels.
    body = b"".join(kind + struct.pack(">I", 8 + len(png[size])) + png[size]
                    for kind, size in ((b"ic11", 32), (b"ic07", 128), (b"ic08", 256)))
    write("icon.icns", b"icns" + struct.pack(">I", 8 + len(body)) + body)


if __name__ == "__main__":
    main()
