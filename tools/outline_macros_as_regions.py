#!/usr/bin/env python3
"""Copies a Gerber file, drawing each flash of an outline-only macro as a region.

    outline_macros_as_regions.py [--rectangles] input.gbr output.gbr

gerbv stores at most about 100 parameters per macro primitive; a longer outline
(KiCad's FreePoly custom pads) leaves its whole layer empty. A region with the
same vertices paints the same pixels and has no such limit, so this copy gives
gerbv a reference picture of those pads. Only macros whose every primitive is an
exposure-on outline (code 4) with literal vertices are rewritten; the rotation
may be a literal or a variable bound by the aperture definition. Files with
incremental or trailing-zero coordinates are copied unchanged.

With --rectangles, flashes of R apertures without a hole become regions of
their four corners too: gerbv rounds flashed rectangles to an even number of
pixels, edges up to 1.5 pixels from where they belong, but fills regions
exactly. Those apertures stay defined for the draws that use them.

Exit status 0 when something was rewritten, 1 when the copy is unchanged,
2 on an error.
"""
import math
import re
import sys


def main():
    args = sys.argv[1:]
    rectangles = "--rectangles" in args
    args = [a for a in args if a != "--rectangles"]
    if len(args) != 2:
        print(__doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 2
    try:
        with open(args[0], encoding="latin-1") as f:
            text = f.read()
    except OSError as e:
        print(e, file=sys.stderr)
        return 2
    out, changed = rewrite(text, rectangles)
    with open(args[1], "w", encoding="latin-1") as f:
        f.write(out)
    return 0 if changed else 1


def rewrite(text, rectangles=False):
    flat = text.replace("\r", "").replace("\n", "")
    fs = re.search(r"%FS([LTD]?)([AI])X(\d)(\d)Y(\d)(\d)\*%", flat)
    if not fs or fs.group(1) == "T" or fs.group(2) == "I" or fs.group(4) != fs.group(6):
        return text, False
    decimals = int(fs.group(4))

    # Outline-only macros: name -> list of (vertices, rotation literal or variable number).
    outlines = {}
    for m in re.finditer(r"%AM([^*]*)\*(.*?)%", flat):
        prims = []
        for word in m.group(2).split("*"):
            word = word.strip()
            if not word or re.match(r"0+(\D|$)", word):
                continue
            fields = [f.strip() for f in word.split(",")]
            try:
                if fields[0] != "4" or float(fields[1]) != 1:
                    raise ValueError
                n = int(float(fields[2]))
                values = [float(v) for v in fields[3:3 + 2 * (n + 1)]]
                if len(values) != 2 * (n + 1) or len(fields) != 2 * n + 6:
                    raise ValueError
                rot = fields[2 * n + 5]
                rot = ("var", int(rot[1:])) if rot.startswith("$") else ("lit", float(rot))
            except (ValueError, IndexError):
                prims = None
                break
            prims.append((list(zip(values[0::2], values[1::2])), rot))
        if prims:
            outlines[m.group(1)] = prims

    # Apertures using them, with their parameters.
    apertures = {}
    for m in re.finditer(r"%ADD0*(\d+)([^,*%]+),?([^*%]*)\*%", flat):
        if m.group(2) in outlines:
            params = [float(p) for p in m.group(3).split("X") if p.strip()]
            apertures[int(m.group(1))] = (outlines[m.group(2)], params)
    used = {name for name, prims in outlines.items()
            if any(prims is a for a, _ in apertures.values())}
    removed = set(apertures)
    if rectangles and not re.search(r"%(LM|LR|LS)", flat):
        for m in re.finditer(r"%ADD0*(\d+)R,([^*%]*)\*%", flat):
            try:
                w, h = [float(p) for p in m.group(2).split("X")]
            except ValueError:
                continue
            if not (w > 0 and h > 0):
                continue  # a negative size defines nothing; zero paints nothing
            corners = [(-w / 2, -h / 2), (w / 2, -h / 2), (w / 2, h / 2), (-w / 2, h / 2)]
            apertures[int(m.group(1))] = ([(corners, ("lit", 0.0))], [])
    if not apertures:
        return text, False

    def fmt(v):
        return str(int(round(v * 10**decimals)))

    def region(prims, params, x0, y0):
        words = ["G01*"]
        for points, (kind, rot) in prims:
            if kind == "var":
                rot = params[rot - 1] if 0 < rot <= len(params) else 0.0
            c, s = math.cos(math.radians(rot)), math.sin(math.radians(rot))
            words.append("G36*")
            for i, (px, py) in enumerate(points):
                x = x0 + px * c - py * s
                y = y0 + px * s + py * c
                words.append("X%sY%sD0%d*" % (fmt(x), fmt(y), 2 if i == 0 else 1))
            words.append("G37*")
        return "\n".join(words) + "\n"

    # Walk the words outside extended commands, tracking the aperture and the point.
    out = []
    current = None
    x = y = 0.0
    changed = False
    for piece in re.split(r"(%[^%]*%)", text):
        if piece.startswith("%"):
            # The rewritten macros and their apertures go: gerbv chokes on them.
            flat_piece = piece.replace("\r", "").replace("\n", "")
            am = re.match(r"%AM([^*]*)\*", flat_piece)
            ad = re.match(r"%ADD0*(\d+)", flat_piece)
            if (am and am.group(1) in used) or (ad and int(ad.group(1)) in removed):
                continue
            out.append(piece)
            continue
        for word in re.split(r"(?<=\*)", piece):
            body = word.replace("\r", "").replace("\n", "").strip()
            if body.startswith("G04") or not body:
                out.append(word)
                continue
            d = re.search(r"D0*(\d+)\*?$", body)
            mx = re.search(r"X([+-]?\d+)", body)
            my = re.search(r"Y([+-]?\d+)", body)
            if mx:
                x = int(mx.group(1)) / 10**decimals
            if my:
                y = int(my.group(1)) / 10**decimals
            code = int(d.group(1)) if d else None
            if code is not None and code >= 10 and not mx and not my:
                current = code
                if code in removed and re.fullmatch(r"(G54)?D0*\d+\*", body):
                    continue  # selects a removed aperture
            if code == 3 and current in apertures:
                prims, params = apertures[current]
                out.append(word[: len(word) - len(word.lstrip())] + region(prims, params, x, y))
                changed = True
                continue
            out.append(word)
    return "".join(out), changed


if __name__ == "__main__":
    sys.exit(main())
