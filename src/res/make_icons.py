#!/usr/bin/env python3
"""Draws Quillmoor's icons and writes them as .ico files (all sizes and colour depths the
executable carries) and as PNG files for the Qt window. Pure Python, so the output is the same
on every machine: same input, same bytes.

Usage: make_icons.py OUTPUT_DIR
"""
import math
import os
import struct
import sys
import zlib

SUPERSAMPLE = 4


def lerp(a, b, t):
    return a + (b - a) * t


def rounded_square(x, y, radius):
    """Signed distance to a rounded square filling [0.04, 0.96]^2."""
    half = 0.46
    dx = abs(x - 0.5) - (half - radius)
    dy = abs(y - 0.5) - (half - radius)
    outside = math.hypot(max(dx, 0.0), max(dy, 0.0))
    inside = min(max(dx, dy), 0.0)
    return outside + inside - radius


def app_icon_pixel(x, y, size):
    """Colour (r, g, b, a) of the application icon at (x, y) in [0,1]^2."""
    if rounded_square(x, y, 0.18) > 0:
        return (0, 0, 0, 0)
    # Sky-blue gradient, darker at the bottom.
    t = y
    r, g, b = lerp(96, 24, t), lerp(178, 104, t), lerp(240, 190, t)
    # Wi-Fi arcs around a point low in the square, opening upwards.
    cx, cy = 0.5, 0.74
    d = math.hypot(x - cx, y - cy)
    angle = math.degrees(math.atan2(cx - x, cy - y))  # 0 is straight up
    stroke = 0.075 if size >= 32 else 0.1
    white = False
    if d < 0.085:
        white = True
    elif abs(angle) < 46:
        for radius in (0.22, 0.38) if size < 32 else (0.2, 0.33, 0.46):
            if abs(d - radius) < stroke / 2:
                white = True
    if white:
        return (255, 255, 255, 255)
    return (int(r), int(g), int(b), 255)


def refresh_icon_pixel(x, y, size):
    """A circular arrow in dark blue on transparent ground."""
    cx, cy = 0.5, 0.5
    d = math.hypot(x - cx, y - cy)
    angle = math.degrees(math.atan2(y - cy, x - cx)) % 360
    colour = (20, 70, 150, 255)
    if abs(d - 0.32) < 0.085 and not (300 < angle < 360):
        return colour
    # Arrow head at the arc's right end, pointing up into the gap.
    hx, top, base = 0.5 + 0.32, 0.22, 0.52
    if top <= y <= base and abs(x - hx) <= (y - top) * 0.75:
        return colour
    return (0, 0, 0, 0)


def render(pixel, size):
    """Supersampled image: rows of (r, g, b, a), premultiplied averaging."""
    rows = []
    n = SUPERSAMPLE
    for py in range(size):
        row = []
        for px in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(n):
                for sx in range(n):
                    r, g, b, a = pixel((px + (sx + 0.5) / n) / size, (py + (sy + 0.5) / n) / size, size)
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            a = acc[3] / (n * n)
            if acc[3] > 0:
                row.append((round(acc[0] / acc[3]), round(acc[1] / acc[3]), round(acc[2] / acc[3]), round(a)))
            else:
                row.append((0, 0, 0, 0))
        rows.append(row)
    return rows


def png_bytes(rows):
    size_h, size_w = len(rows), len(rows[0])
    raw = b"".join(b"\x00" + bytes(c for p in row for c in p) for row in rows)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size_w, size_h, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def palette_256():
    levels = [0, 51, 102, 153, 204, 255]
    pal = [(r, g, b) for r in levels for g in levels for b in levels]
    pal += [(v, v, v) for v in range(8, 248, 6)][: 256 - len(pal)]
    return pal


PALETTE_16 = [(0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128),
              (0, 128, 128), (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0),
              (255, 255, 0), (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255)]


def nearest(palette, rgb):
    best, best_d = 0, None
    for i, (r, g, b) in enumerate(palette):
        d = (r - rgb[0]) ** 2 + (g - rgb[1]) ** 2 + (b - rgb[2]) ** 2
        if best_d is None or d < best_d:
            best, best_d = i, d
    return best


def bmp_icon_image(rows, bits):
    """A DIB as icons store it: header with double height, palette, XOR bitmap, AND mask."""
    size = len(rows)
    palette = [] if bits == 32 else (palette_256() if bits == 8 else PALETTE_16)
    xor_stride = ((size * bits + 31) // 32) * 4
    and_stride = ((size + 31) // 32) * 4
    xor = bytearray()
    mask = bytearray()
    for row in reversed(rows):
        line = bytearray()
        if bits == 32:
            for r, g, b, a in row:
                line += bytes((b, g, r, a))
        else:
            indices = [nearest(palette, p[:3]) if p[3] >= 128 else 0 for p in row]
            if bits == 8:
                line += bytes(indices)
            else:
                for i in range(0, size, 2):
                    line.append((indices[i] << 4) | (indices[i + 1] if i + 1 < size else 0))
        line += b"\x00" * (xor_stride - len(line))
        xor += line
        bitsrow = bytearray(and_stride)
        for x, p in enumerate(row):
            if p[3] < 128:
                bitsrow[x // 8] |= 0x80 >> (x % 8)
        mask += bitsrow
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, bits, 0, len(xor) + len(mask), 0, 0,
                         len(palette), 0)
    pal = b"".join(bytes((b, g, r, 0)) for r, g, b in palette)
    return header + pal + bytes(xor) + bytes(mask)


def ico_bytes(images):
    """images: list of (size, bits, data)."""
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries = b""
    for size, bits, data in images:
        colours = 16 if bits == 4 else 0
        dim = 0 if size >= 256 else size
        entries += struct.pack("<BBBBHHII", dim, dim, colours, 0, 1, bits, len(data), offset)
        offset += len(data)
    return out + entries + b"".join(d for _, _, d in images)


def main():
    outdir = sys.argv[1]
    os.makedirs(outdir, exist_ok=True)
    app = {s: render(app_icon_pixel, s) for s in (256, 128, 64, 48, 32, 16)}
    images = [(256, 32, png_bytes(app[256]))]
    images += [(s, 32, bmp_icon_image(app[s], 32)) for s in (128, 64, 48, 32, 16)]
    images += [(s, 8, bmp_icon_image(app[s], 8)) for s in (48, 32, 16)]
    images += [(s, 4, bmp_icon_image(app[s], 4)) for s in (32, 16)]
    with open(os.path.join(outdir, "quillmoor.ico"), "wb") as f:
        f.write(ico_bytes(images))
    for s, rows in app.items():
        with open(os.path.join(outdir, "quillmoor-%d.png" % s), "wb") as f:
            f.write(png_bytes(rows))
    refresh = render(refresh_icon_pixel, 16)
    with open(os.path.join(outdir, "refresh.ico"), "wb") as f:
        f.write(ico_bytes([(16, 32, bmp_icon_image(refresh, 32))]))
    with open(os.path.join(outdir, "refresh-16.png"), "wb") as f:
        f.write(png_bytes(refresh))


if __name__ == "__main__":
    main()
