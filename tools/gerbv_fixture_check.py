#!/usr/bin/env python3
"""Render the Gerber fixtures with gerbv and compare them with their manifest.

For every manifest row with an expected extent, gerbv renders the file at
--dpi in a frame of whole pixels around that extent (plus a margin, so
nothing touches the frame), and the script reports the painted area, the
painted extent and the mean edge displacement

    d = (gerbv area - expected area) / length of gerbv's black/white boundary

in pixels. A row passes when |d| <= --max-displacement, every side of the
extent lies within --max-extent-error pixels of the expected one, and a
coarse render in a much wider frame paints nothing beyond that extent.

Where gerbv draws a fixture wrongly, gerbv-equivalent/<file> holds the same
image in a form gerbv draws right; the row is judged on that file and marked
"*" when gerbv fails on the fixture itself.

With --annotate the figures are written into the notes column of the
manifest (the part after "gerbv:"), replacing earlier figures.

Standard library only; needs gerbv on PATH.
"""

import argparse
import math
import re
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import png_stats  # noqa: E402

MM_PER_INCH = 25.4
EQUIVALENT_DIR = "gerbv-equivalent"
COLUMNS = ["file", "feature", "area_mm2", "min_x", "min_y", "max_x", "max_y",
           "notes"]


def read_manifest(path):
    with open(path, encoding="utf-8") as f:
        lines = f.read().splitlines()
    header = lines[0].split("\t")
    if header != COLUMNS:
        raise SystemExit("%s: unexpected header %r" % (path, header))
    rows = []
    for n, line in enumerate(lines[1:], start=2):
        if not line.strip() or line.startswith("#"):
            rows.append(line)
            continue
        cells = line.split("\t")
        if len(cells) != len(COLUMNS):
            raise SystemExit("%s:%d: %d columns, want %d"
                             % (path, n, len(cells), len(COLUMNS)))
        rows.append(dict(zip(COLUMNS, cells)))
    return header, rows


def write_manifest(path, header, rows):
    with open(path, "w", encoding="utf-8") as f:
        f.write("\t".join(header) + "\n")
        for row in rows:
            if isinstance(row, str):
                f.write(row + "\n")
            else:
                f.write("\t".join(row[c] for c in COLUMNS) + "\n")


def boundary_pixels(image, width, height):
    """Number of painted/unpainted pixel-side transitions (frame included)."""
    edges = 0
    for y in range(height):
        row = image[y]
        above = image[y - 1] if y > 0 else None
        for x in range(width):
            v = row[x] > 0.5
            left = row[x - 1] > 0.5 if x > 0 else False
            if v != left:
                edges += 1
            up = above[x] > 0.5 if above is not None else False
            if v != up:
                edges += 1
        if row[width - 1] > 0.5:
            edges += 1
    if height:
        edges += sum(1 for v in image[height - 1] if v > 0.5)
    return edges


def render(gerber, frame, dpi, png):
    """frame = (x0, y0, w, h) in whole pixels at dpi, origin at (0,0) mm."""
    x0, y0, w, h = frame
    cmd = ["gerbv", "-x", "png", "-D", str(dpi), "-B", "0",
           "-O", "%.6fx%.6f" % (x0 / dpi, y0 / dpi),
           "-W", "%.6fx%.6f" % (w / dpi, h / dpi),
           "--background=#000000", "--foreground=#ffffffff",
           "-o", png, gerber]
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


def wide_extent(path, ext, tmp, dpi=200):
    """Painted extent in mm of a coarse render in a frame much wider than
    the expected extent: shows what gerbv paints outside it."""
    size = max(ext[2] - ext[0], ext[3] - ext[1])
    margin = 5.0 + size
    px = dpi / MM_PER_INCH
    x0 = math.floor((ext[0] - margin) * px)
    y0 = math.floor((ext[1] - margin) * px)
    x1 = math.ceil((ext[2] + margin) * px)
    y1 = math.ceil((ext[3] + margin) * px)
    png = os.path.join(tmp, os.path.basename(path) + ".wide.png")
    render(path, (x0, y0, x1 - x0, y1 - y0), dpi, png)
    _, height, count, box = png_stats.stats(png)
    if not count:
        return None
    return ((x0 + box[0]) / px, (y0 + height - 1 - box[3]) / px,
            (x0 + box[2] + 1) / px, (y0 + height - box[1]) / px)


def check(path, row, dpi, margin_mm, tmp):
    ext = [float(row[c]) for c in ("min_x", "min_y", "max_x", "max_y")]
    px = dpi / MM_PER_INCH  # pixels per mm
    x0 = math.floor((ext[0] - margin_mm) * px)
    y0 = math.floor((ext[1] - margin_mm) * px)
    x1 = math.ceil((ext[2] + margin_mm) * px)
    y1 = math.ceil((ext[3] + margin_mm) * px)
    frame = (x0, y0, x1 - x0, y1 - y0)
    png = os.path.join(tmp, os.path.basename(path) + ".png")
    render(path, frame, dpi, png)
    width, height, image = png_stats.decode(png)
    if (width, height) != (frame[2], frame[3]):
        raise RuntimeError("gerbv made %dx%d, asked for %dx%d"
                           % (width, height, frame[2], frame[3]))
    count = 0
    cols = []
    rows = []
    for r, line in enumerate(image):
        painted = [c for c, v in enumerate(line) if v > 0.5]
        if painted:
            count += len(painted)
            cols += [painted[0], painted[-1]]
            rows.append(r)
    result = {"pixels": count, "area": count / (px * px)}
    if count:
        # column c spans [x0 + c, x0 + c + 1) pixels; row 0 is the top
        result["extent"] = ((x0 + min(cols)) / px,
                            (y0 + height - 1 - rows[-1]) / px,
                            (x0 + max(cols) + 1) / px,
                            (y0 + height - rows[0]) / px)
        result["boundary"] = boundary_pixels(image, width, height)
    result["wide"] = wide_extent(path, ext, tmp)
    return result


def figures(row, res, dpi):
    px = dpi / MM_PER_INCH
    text = "gerbv %d dpi: %d px = %.4f mm2" % (dpi, res["pixels"], res["area"])
    if row["area_mm2"] and res.get("boundary"):
        d = (res["area"] - float(row["area_mm2"])) * px * px / res["boundary"]
        res["d"] = d
        text += " (%+.1f%%, d %+.2f px)" % (
            100 * (res["area"] / float(row["area_mm2"]) - 1), d)
    if "extent" in res:
        exp = [float(row[c]) for c in ("min_x", "min_y", "max_x", "max_y")]
        err = [(g - e) * px for g, e in zip(res["extent"], exp)]
        res["extent_error"] = max(abs(e) for e in err)
        text += "; extent %s (max off %.1f px)" % (
            " ".join("%.3f" % v for v in res["extent"]), res["extent_error"])
        wide = res["wide"]
        # one 200 dpi pixel of slack around the 1000 dpi extent
        slack = MM_PER_INCH / 200 + 1 / px
        if wide is None or any(abs(w - g) > slack
                               for w, g in zip(wide, res["extent"])):
            res["stray"] = True
            text += "; paints elsewhere, wide extent %s" % (
                "none" if wide is None else
                " ".join("%.2f" % v for v in wide))
    return text


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    default_manifest = os.path.join(here, "..", "tests", "fixtures", "gerber",
                                    "MANIFEST.tsv")
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--manifest", default=default_manifest)
    ap.add_argument("--dpi", type=int, default=1000)
    ap.add_argument("--margin", type=float, default=1.0,
                    help="frame margin around the extent in mm")
    ap.add_argument("--max-displacement", type=float, default=1.0)
    ap.add_argument("--max-extent-error", type=float, default=1.5)
    ap.add_argument("--annotate", action="store_true",
                    help="write gerbv's figures into the notes column")
    ap.add_argument("only", nargs="*", help="check just these files")
    args = ap.parse_args()

    header, rows = read_manifest(args.manifest)
    base = os.path.dirname(os.path.abspath(args.manifest))
    failures = 0
    with tempfile.TemporaryDirectory() as tmp:
        for row in rows:
            if isinstance(row, str) or not row["min_x"]:
                continue
            if args.only and row["file"] not in args.only:
                continue
            texts = []
            verdicts = []
            paths = [os.path.join(base, row["file"])]
            equivalent = os.path.join(base, EQUIVALENT_DIR, row["file"])
            if os.path.exists(equivalent):
                paths.append(equivalent)
            for path in paths:
                res = check(path, row, args.dpi, args.margin, tmp)
                text = figures(row, res, args.dpi)
                verdicts.append(
                    abs(res.get("d", 0.0)) <= args.max_displacement
                    and res.get("extent_error", 0.0) <= args.max_extent_error
                    and res["pixels"] > 0 and not res.get("stray"))
                texts.append(text)
            # Where gerbv draws a fixture wrongly, a file with the same image
            # in a form gerbv gets right stands in for it.
            ok = verdicts[-1]
            if not ok:
                failures += 1
            status = "ok" if ok else "FAIL"
            if len(paths) > 1 and not verdicts[0]:
                status += "*"
            print("%-5s %-40s %s" % (status, row["file"], texts[0]))
            if len(paths) > 1:
                print("%-5s %-40s %s" % ("", "  " + EQUIVALENT_DIR + "/",
                                         texts[1]))
            if args.annotate:
                notes = re.split(r"\s*;?\s*gerbv \d+ dpi:", row["notes"])[0]
                notes = re.split(r"\s*;?\s*" + EQUIVALENT_DIR + "/", notes)[0]
                text = texts[0]
                if len(paths) > 1:
                    text += "; %s/%s, %s" % (EQUIVALENT_DIR, row["file"],
                                             texts[1])
                row["notes"] = (notes + "; " if notes else "") + text
    if args.annotate:
        write_manifest(args.manifest, header, rows)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
