#!/usr/bin/env python3
"""Draws the module's two icons (light and dark) as .ico files at 16, 32 and 48 pixels.

Each icon is a rounded square holding a ring with a gap: the Amount ring of the plug-in's face.
Run from this folder: python3 make-icons.py
"""
import math
import struct

SIZES = (16, 32, 48)
THEMES = {
    "Pellora.ico": ((0xF4, 0xF1, 0xEA), (0x2E, 0x6F, 0x73)),      # light face, teal ring
    "PelloraDark.ico": ((0x1C, 0x1F, 0x24), (0x6F, 0xC3, 0xC0)),  # dark face, pale teal ring
}


def coverage(d):
    """Anti-aliased inside-ness from a signed distance in pixels (negative inside)."""
    return min(1.0, max(0.0, 0.5 - d))


def pixel(x, y, n, face, ring):
    c = (n - 1) / 2.0
    px, py = x - c, y - c
    # Rounded square.
    half, radius = n / 2.0, n * 0.22
    qx, qy = max(abs(px) - (half - radius), 0.0), max(abs(py) - (half - radius), 0.0)
    square = coverage(math.hypot(qx, qy) - radius + 0.5)
    # Ring with a gap at the bottom.
    r, w = n * 0.30, max(1.0, n * 0.09)
    ringCov = coverage(abs(math.hypot(px, py) - r) - w / 2.0)
    angle = math.degrees(math.atan2(px, py))  # 0 straight down
    if abs(angle) < 40.0:
        ringCov = 0.0
    rgb = tuple(round(f + (g - f) * ringCov) for f, g in zip(face, ring))
    return rgb, round(255 * square)


def image(n, face, ring):
    """One icon image: BITMAPINFOHEADER, 32-bit BGRA rows bottom-up, then the 1-bit mask."""
    header = struct.pack("<IiiHHIIiiII", 40, n, 2 * n, 1, 32, 0, 0, 0, 0, 0, 0)
    rows = bytearray()
    for y in reversed(range(n)):
        for x in range(n):
            (r, g, b), a = pixel(x, y, n, face, ring)
            rows += bytes((b, g, r, a))
    mask_row = ((n + 31) // 32) * 4
    return header + bytes(rows) + bytes(mask_row * n)


for name, (face, ring) in THEMES.items():
    images = [image(n, face, ring) for n in SIZES]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for n, data in zip(SIZES, images):
        out += struct.pack("<BBBBHHII", n % 256, n % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    out += b"".join(images)
    with open(name, "wb") as f:
        f.write(out)
