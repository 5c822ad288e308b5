#!/usr/bin/env python3
"""Painted-pixel statistics of a PNG image, standard library only.

Prints one line: width height painted minX minY maxX maxY
(pixel columns and rows, row 0 at the top; the box is "- - - -" when nothing
is painted). A pixel counts as painted when its brightness is above half of
full scale, so a white-on-black render gives the white pixels and --dark
counts the dark ones instead.

Reads 8- and 16-bit grey, grey+alpha, RGB and RGBA images and 1/2/4/8-bit
palette and grey images, interlaced or not.
"""

import argparse
import struct
import sys
import zlib

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"

CHANNELS = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}

ADAM7 = [  # x0, y0, dx, dy
    (0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4),
    (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2),
]


class PngError(Exception):
    pass


def read_chunks(data):
    if data[:8] != PNG_SIGNATURE:
        raise PngError("not a PNG file")
    pos = 8
    while pos + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if len(body) != length:
            raise PngError("truncated chunk")
        yield kind, body
        pos += 12 + length
        if kind == b"IEND":
            return
    raise PngError("no IEND chunk")


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def unfilter(raw, pos, width_bytes, height, bpp):
    """Undo the per-row filters of one (sub)image; returns rows and end."""
    rows = []
    prev = bytearray(width_bytes)
    for _ in range(height):
        if pos >= len(raw):
            raise PngError("image data too short")
        ftype = raw[pos]
        line = bytearray(raw[pos + 1:pos + 1 + width_bytes])
        if len(line) != width_bytes:
            raise PngError("image data too short")
        pos += 1 + width_bytes
        if ftype == 0:
            pass
        elif ftype == 1:
            for i in range(bpp, width_bytes):
                line[i] = (line[i] + line[i - bpp]) & 0xFF
        elif ftype == 2:
            for i in range(width_bytes):
                line[i] = (line[i] + prev[i]) & 0xFF
        elif ftype == 3:
            for i in range(width_bytes):
                left = line[i - bpp] if i >= bpp else 0
                line[i] = (line[i] + ((left + prev[i]) >> 1)) & 0xFF
        elif ftype == 4:
            for i in range(width_bytes):
                left = line[i - bpp] if i >= bpp else 0
                upleft = prev[i - bpp] if i >= bpp else 0
                line[i] = (line[i] + paeth(left, prev[i], upleft)) & 0xFF
        else:
            raise PngError("bad filter type %d" % ftype)
        rows.append(line)
        prev = line
    return rows, pos


def samples(line, count, depth):
    """Unpack `count` samples of `depth` bits from a row."""
    if depth == 8:
        return list(line[:count])
    if depth == 16:
        return [(line[2 * i] << 8 | line[2 * i + 1]) for i in range(count)]
    per_byte = 8 // depth
    mask = (1 << depth) - 1
    out = []
    for i in range(count):
        byte = line[i // per_byte]
        shift = 8 - depth * (i % per_byte + 1)
        out.append((byte >> shift) & mask)
    return out


def decode(path):
    """Returns (width, height, rows of 0..1 brightness values)."""
    with open(path, "rb") as f:
        data = f.read()
    ihdr = None
    palette = None
    idat = []
    for kind, body in read_chunks(data):
        if kind == b"IHDR":
            ihdr = struct.unpack(">IIBBBBB", body)
        elif kind == b"PLTE":
            palette = body
        elif kind == b"IDAT":
            idat.append(body)
    if ihdr is None:
        raise PngError("no IHDR chunk")
    width, height, depth, ctype, _, _, interlace = ihdr
    if ctype not in CHANNELS:
        raise PngError("bad colour type %d" % ctype)
    if ctype == 3 and palette is None:
        raise PngError("palette image without PLTE")
    channels = CHANNELS[ctype]
    raw = zlib.decompress(b"".join(idat))
    bits = depth * channels
    bpp = max(1, bits // 8)
    full = (1 << depth) - 1

    def brightness(vals):
        if ctype == 3:
            r, g, b = palette[3 * vals[0]:3 * vals[0] + 3]
            return (r + g + b) / (3 * 255)
        if ctype in (0, 4):
            return vals[0] / full
        return (vals[0] + vals[1] + vals[2]) / (3 * full)

    image = [[0.0] * width for _ in range(height)]
    passes = ADAM7 if interlace else [(0, 0, 1, 1)]
    pos = 0
    for x0, y0, dx, dy in passes:
        pw = (width - x0 + dx - 1) // dx if width > x0 else 0
        ph = (height - y0 + dy - 1) // dy if height > y0 else 0
        if pw == 0 or ph == 0:
            continue
        width_bytes = (pw * bits + 7) // 8
        rows, pos = unfilter(raw, pos, width_bytes, ph, bpp)
        for j, line in enumerate(rows):
            vals = samples(line, pw * channels, depth)
            out = image[y0 + j * dy]
            for i in range(pw):
                out[x0 + i * dx] = brightness(vals[i * channels:(i + 1) * channels])
    return width, height, image


def stats(path, dark=False):
    width, height, image = decode(path)
    count = 0
    minx = miny = None
    maxx = maxy = None
    for y, row in enumerate(image):
        for x, v in enumerate(row):
            if (v < 0.5) if dark else (v > 0.5):
                count += 1
                if minx is None or x < minx:
                    minx = x
                if maxx is None or x > maxx:
                    maxx = x
                if miny is None:
                    miny = y
                maxy = y
    return width, height, count, (minx, miny, maxx, maxy)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("png", nargs="+")
    ap.add_argument("--dark", action="store_true",
                    help="count dark pixels instead of bright ones")
    args = ap.parse_args()
    status = 0
    for path in args.png:
        try:
            w, h, n, box = stats(path, args.dark)
        except (OSError, PngError, zlib.error) as e:
            print("%s: %s" % (path, e), file=sys.stderr)
            status = 1
            continue
        box_text = " ".join("-" if v is None else str(v) for v in box)
        prefix = path + " " if len(args.png) > 1 else ""
        print("%s%d %d %d %s" % (prefix, w, h, n, box_text))
    return status


if __name__ == "__main__":
    sys.exit(main())
