#!/usr/bin/env python3
"""Writes synthetic benchmark boards as plain Gerber files.

Each board is a solder-paste layer (<name>-paste.gtp) and a board outline
(<name>-outline.gko). The boards are deterministic: the same seed gives the
same bytes on every run and every machine, because all geometry is computed
in integer micrometres and only Random.random() is drawn from the generator.

Only the plain subset of the format is used: %FSLAX46Y46*%, %MOMM*%, C, R and
O apertures with positive parameters, two macros with literal numbers (circle
and centre-line primitives), D10.. selections, D03 flashes and a few straight
D02/D01 traces. The outline is a rectangle with a notch, stroked with a round
aperture.

  small   50 x 50 mm,   ~400 pads
  medium  100 x 100 mm, ~3,000 pads
  large   250 x 200 mm, ~20,000 pads
  panel   300 x 300 mm, a 3 x 3 array of the medium board
"""

import argparse
import os
import random
import sys

SEED = 20261223
MM = 1000  # micrometres per millimetre

BOARDS = ("small", "medium", "large", "panel")

# Round-rectangle power pads, 2.0 x 1.4 mm with 0.3 mm corners, as a macro of two
# centre lines and four corner circles; the second one stands upright (rotation 90).
MACROS = {
    "RNDRECT": [
        "21,1,2.0,0.8,0,0,0",
        "21,1,1.4,1.4,0,0,0",
        "1,1,0.6,0.7,0.4",
        "1,1,0.6,-0.7,0.4",
        "1,1,0.6,0.7,-0.4",
        "1,1,0.6,-0.7,-0.4",
    ],
    "RNDRECT90": [
        "21,1,2.0,0.8,0,0,90",
        "21,1,1.4,1.4,0,0,90",
        "1,1,0.6,0.4,0.7",
        "1,1,0.6,-0.4,0.7",
        "1,1,0.6,0.4,-0.7",
        "1,1,0.6,-0.4,-0.7",
    ],
}


def mm3(um):
    """A size in micrometres as millimetres with three decimals."""
    return f"{um // MM}.{um % MM:03d}"


class Rng:
    """Integer draws built on Random.random() alone, whose sequence is stable."""

    def __init__(self, seed):
        self._r = random.Random(seed)

    def below(self, n):
        return int(self._r.random() * n)

    def between(self, lo, hi):
        """An integer in [lo, hi]."""
        return lo + self.below(hi - lo + 1)


class Block:
    """A footprint group: pads relative to its lower-left corner, and its size."""

    def __init__(self, name, width, height):
        self.name = name
        self.width = width
        self.height = height
        self.pads = []  # (aperture, x, y)

    def pad(self, aperture, x, y):
        self.pads.append((aperture, x, y))


def rect(w, h):
    return ("R", w, h)


def obround(w, h):
    return ("O", w, h)


def circle(d):
    return ("C", d)


# --- footprints -------------------------------------------------------------

PASSIVES = {
    # name: pad width along the part, pad height across it, centre distance, cell size
    "0402": (500, 550, 1000, 1800, 1200),
    "0603": (800, 900, 1600, 2800, 1600),
}


def passive_array(kind, cols, rows, upright):
    padw, padh, dist, cellw, cellh = PASSIVES[kind]
    if upright:
        padw, padh = padh, padw
        cellw, cellh = cellh, cellw
    b = Block(f"{kind}x{cols * rows}", cols * cellw, rows * cellh)
    ap = rect(padw, padh)
    for r in range(rows):
        for c in range(cols):
            cx = c * cellw + cellw // 2
            cy = r * cellh + cellh // 2
            if upright:
                b.pad(ap, cx, cy - dist // 2)
                b.pad(ap, cx, cy + dist // 2)
            else:
                b.pad(ap, cx - dist // 2, cy)
                b.pad(ap, cx + dist // 2, cy)
    return b


def soic(pins):
    per_side = pins // 2
    pitch, padw, padh, rowdist = 1270, 1550, 600, 5400
    height = (per_side - 1) * pitch + padh
    b = Block(f"SOIC-{pins}", rowdist + padw, height)
    ap = rect(padw, padh)
    for i in range(per_side):
        y = padh // 2 + i * pitch
        b.pad(ap, padw // 2, y)
        b.pad(ap, padw // 2 + rowdist, y)
    return b


def qfp(pins, pitch=500):
    per_side = pins // 4
    span = (per_side - 1) * pitch
    offset = span // 2 + 1700  # pad centre distance from the body centre
    padl, padw = 1500, 300
    size = 2 * offset + padl
    b = Block(f"QFP-{pins}", size, size)
    c = size // 2
    across, along = rect(padw, padl), rect(padl, padw)
    for i in range(per_side):
        t = c - span // 2 + i * pitch
        b.pad(across, t, c - offset)
        b.pad(across, t, c + offset)
        b.pad(along, c - offset, t)
        b.pad(along, c + offset, t)
    return b


def bga(n, pitch, dia):
    size = (n - 1) * pitch + dia
    b = Block(f"BGA-{n * n}", size, size)
    ap = circle(dia)
    for r in range(n):
        for c in range(n):
            b.pad(ap, dia // 2 + c * pitch, dia // 2 + r * pitch)
    return b


def header(pins):
    """A two-row pin header with obround pads at 2.54 mm."""
    per_row = pins // 2
    pitch, padw, padh = 2540, 1700, 1000
    b = Block(f"HDR-{pins}", padw + pitch, (per_row - 1) * pitch + padh)
    ap = obround(padw, padh)
    for i in range(per_row):
        y = padh // 2 + i * pitch
        b.pad(ap, padw // 2, y)
        b.pad(ap, padw // 2 + pitch, y)
    return b


def sod123_array(count):
    """Diodes with obround pads, in one row."""
    padw, padh, dist, cellw, cellh = 900, 1200, 3200, 5000, 1800
    b = Block(f"SOD123x{count}", count * cellw, cellh)
    ap = obround(padw, padh)
    for i in range(count):
        cx = i * cellw + cellw // 2
        b.pad(ap, cx - dist // 2, cellh // 2)
        b.pad(ap, cx + dist // 2, cellh // 2)
    return b


def power_array(count, upright):
    """Two-pad power parts with round-rectangle macro pads."""
    dist = 3600
    ap = ("RNDRECT90",) if upright else ("RNDRECT",)
    if upright:
        b = Block(f"PWRVx{count}", count * 2600, dist + 2000 + 600)
        for i in range(count):
            cx = i * 2600 + 1300
            b.pad(ap, cx, 1300)
            b.pad(ap, cx, 1300 + dist)
    else:
        b = Block(f"PWRx{count}", dist + 2000 + 600, count * 2000)
        for i in range(count):
            cy = i * 2000 + 1000
            b.pad(ap, 1300, cy)
            b.pad(ap, 1300 + dist, cy)
    return b


# --- boards -----------------------------------------------------------------

RECIPES = {
    # name: width, height (mm), target pad count, 0402 share of the passives in
    # tenths, fixed footprints; passive arrays fill up to the target
    "small": (50, 50, 400, 7, [
        qfp(64), bga(10, 800, 400), soic(8), soic(8), soic(16), header(10),
        sod123_array(3), power_array(3, False),
    ]),
    "medium": (100, 100, 3000, 7, [
        bga(20, 800, 400), qfp(100), qfp(100), qfp(64), qfp(64),
        *[soic(16) for _ in range(6)], *[soic(8) for _ in range(8)],
        header(20), header(12), sod123_array(6), sod123_array(4),
        power_array(6, False), power_array(5, True),
    ]),
    "large": (250, 200, 20000, 9, [
        bga(30, 1000, 500), bga(30, 1000, 500), bga(20, 800, 400),
        *[qfp(144) for _ in range(4)], *[qfp(100) for _ in range(6)],
        *[qfp(64) for _ in range(6)],
        *[soic(16) for _ in range(30)], *[soic(8) for _ in range(40)],
        header(40), header(40), header(20), header(20),
        *[sod123_array(6) for _ in range(6)],
        *[power_array(6, False) for _ in range(4)],
        *[power_array(6, True) for _ in range(4)],
    ]),
}

GAP = 1000  # space between footprint groups
EDGE = 3000  # keep-out along the board edge
STRIP = 7000  # the bottom strip with the notch and the traces


def notch_span(width):
    """The notch in the bottom edge: x range and depth, micrometres."""
    w = width // 5
    x0 = (width - w) // 2
    return x0, x0 + w, 4000


def pack(blocks, width, height):
    """Shelf packing, tallest groups first; returns placed pads."""
    pads = []
    x, y, shelf = EDGE, STRIP, 0
    for b in sorted(blocks, key=lambda b: (-b.height, -b.width)):
        if x + b.width > width - EDGE:
            x, y, shelf = EDGE, y + shelf + GAP, 0
        if x + b.width > width - EDGE or y + b.height > height - EDGE:
            raise SystemExit(f"generate_boards: {b.name} does not fit on the board")
        pads.extend((ap, x + px, y + py) for ap, px, py in b.pads)
        x += b.width + GAP
        shelf = max(shelf, b.height)
    return pads


def traces(width):
    """A few straight traces in the bottom strip on both sides of the notch."""
    n0, n1, _ = notch_span(width)
    left, right = EDGE, width - EDGE
    return [
        (circle(250), [(left, 5000), (n0 - 2000, 5000)]),
        (circle(250), [(left, 6200), (left + 4000, 6200), (left + 6000, 4200),
                       (n0 - 2000, 4200)]),
        (circle(500), [(n1 + 2000, 5500), (right, 5500)]),
        (circle(1000), [(n1 + 2000, 4500), (n1 + 6000, 6000), (right - 2000, 6000)]),
        (circle(250), [(left + 1000, 1500), (left + 1000, 3200)]),
    ]


def outline(width, height):
    n0, n1, depth = notch_span(width)
    return [(0, 0), (n0, 0), (n0, depth), (n1, depth), (n1, 0), (width, 0),
            (width, height), (0, height), (0, 0)]


def build(name, rng):
    """Pads, traces and outline paths of one board, in micrometres."""
    if name == "panel":
        base = build("medium", Rng(f"{SEED}-medium"))
        pads, trs, outs = [], [], []
        for j in range(3):
            for i in range(3):
                dx, dy = i * 100 * MM, j * 100 * MM
                pads.extend((ap, x + dx, y + dy) for ap, x, y in base["pads"])
                trs.extend((ap, [(x + dx, y + dy) for x, y in path])
                           for ap, path in base["traces"])
                outs.extend([(x + dx, y + dy) for x, y in path] for path in base["outline"])
        return {"width": 300 * MM, "height": 300 * MM, "pads": pads, "traces": trs,
                "outline": outs}

    w_mm, h_mm, target, share0402, fixed = RECIPES[name]
    width, height = w_mm * MM, h_mm * MM
    blocks = list(fixed)
    count = sum(len(b.pads) for b in blocks)
    while count < target:
        kind = "0402" if rng.below(10) < share0402 else "0603"
        cols = rng.between(4, 12)
        rows = rng.between(2, 5)
        cols = min(cols, max(1, (target - count + 2 * rows - 1) // (2 * rows)))
        b = passive_array(kind, cols, rows, rng.below(2) == 1)
        blocks.append(b)
        count += len(b.pads)
    return {"width": width, "height": height, "pads": pack(blocks, width, height),
            "traces": traces(width), "outline": [outline(width, height)]}


# --- writing ----------------------------------------------------------------

def coord(um):
    """A coordinate in the 4.6 format: nanometres, leading zeros omitted."""
    return str(um * 1000)


class Apertures:
    def __init__(self):
        self.codes = {}

    def code(self, ap):
        if ap not in self.codes:
            self.codes[ap] = 10 + len(self.codes)
        return self.codes[ap]

    def definition(self, ap, code):
        if ap[0] == "C":
            return f"%ADD{code}C,{mm3(ap[1])}*%"
        if ap[0] in ("R", "O"):
            return f"%ADD{code}{ap[0]},{mm3(ap[1])}X{mm3(ap[2])}*%"
        return f"%ADD{code}{ap[0]}*%"


def header_lines(title):
    return [f"G04 {title}*", "%FSLAX46Y46*%", "%MOMM*%"]


def write_paste(path, name, board):
    aps = Apertures()
    flashes = {}
    for ap, x, y in board["pads"]:
        flashes.setdefault(aps.code(ap), []).append((x, y))
    strokes = {}
    for ap, pts in board["traces"]:
        strokes.setdefault(aps.code(ap), []).append(pts)

    lines = header_lines(f"ferrocastanide benchmark board {name}, paste layer")
    used = {ap[0] for ap in aps.codes if len(ap) == 1}
    for macro in sorted(used):
        lines.append(f"%AM{macro}*")
        lines.extend(p + "*" for p in MACROS[macro])
        lines.append("%")
    for ap, code in aps.codes.items():
        lines.append(aps.definition(ap, code))
    for code in sorted(set(flashes) | set(strokes)):
        lines.append(f"D{code}*")
        # Rows from the top, left to right, as CAM output usually orders them.
        for x, y in sorted(flashes.get(code, []), key=lambda p: (-p[1], p[0])):
            lines.append(f"X{coord(x)}Y{coord(y)}D03*")
        for pts in strokes.get(code, []):
            lines.append(f"X{coord(pts[0][0])}Y{coord(pts[0][1])}D02*")
            lines.extend(f"X{coord(x)}Y{coord(y)}D01*" for x, y in pts[1:])
    lines.append("M02*")
    write_text(path, lines)


def write_outline(path, name, board):
    lines = header_lines(f"ferrocastanide benchmark board {name}, outline")
    lines += ["%ADD10C,0.150*%", "D10*"]
    for pts in board["outline"]:
        lines.append(f"X{coord(pts[0][0])}Y{coord(pts[0][1])}D02*")
        lines.extend(f"X{coord(x)}Y{coord(y)}D01*" for x, y in pts[1:])
    lines.append("M02*")
    write_text(path, lines)


def write_text(path, lines):
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="ascii", newline="\n") as f:
        f.write("\n".join(lines) + "\n")
    os.replace(tmp, path)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("boards", nargs="*", default=list(BOARDS),
                        help=f"boards to write (default: all of {', '.join(BOARDS)})")
    parser.add_argument("-o", "--out", default=os.path.join(here, "boards"),
                        help="output directory (default: bench/boards)")
    parser.add_argument("-q", "--quiet", action="store_true", help="print nothing")
    args = parser.parse_args()

    for name in args.boards:
        if name not in BOARDS:
            parser.error(f"unknown board {name!r}; choose from {', '.join(BOARDS)}")
    os.makedirs(args.out, exist_ok=True)
    for name in args.boards:
        # Each board draws from its own generator, so one board never depends
        # on which others were written in the same call.
        board = build(name, Rng(f"{SEED}-{name}"))
        paste = os.path.join(args.out, f"{name}-paste.gtp")
        edge = os.path.join(args.out, f"{name}-outline.gko")
        write_paste(paste, name, board)
        write_outline(edge, name, board)
        if not args.quiet:
            print(f"{name}: {board['width'] // MM} x {board['height'] // MM} mm, "
                  f"{len(board['pads'])} pads, {len(board['traces'])} traces -> {paste}, {edge}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
