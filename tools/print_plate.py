#!/usr/bin/env python3
"""Writes a fine-pitch test plate for the print check as plain Gerber files.

One group per (pad width, web) pair: COUNT rectangular pads of the width by
LENGTH mm, side by side with the web between them, like the pins of a
fine-pitch part; the groups sit in a grid, each turned by --angle degrees
about its own centre (regions, so any angle is exact). The outline is a
rectangle around them. --scad PATH also writes the plate's sheet (0.2 mm, the
board inside the outline) with its exact openings as an OpenSCAD model, to
slice beside the tool's: `openscad -o exact.stl PATH`.

  tools/print_plate.py --angle 45 --pads 0.25,0.3 --webs 0.15,0.2,0.3,0.5 out/plate45
  (writes out/plate45-paste.gtp and out/plate45-outline.gko)
"""

import argparse
import math
import os
import sys


def numbers(text):
    try:
        values = [float(v) for v in text.split(",") if v.strip()]
    except ValueError:
        raise argparse.ArgumentTypeError(f"not a list of numbers: {text!r}")
    if not values or any(v <= 0 for v in values):
        raise argparse.ArgumentTypeError(f"need positive numbers: {text!r}")
    return values


def coord(mm):
    """A coordinate in the 4.6 format (integer micrometres times a thousand)."""
    return str(round(mm * 1e6))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0],
                                     epilog=__doc__.split("\n\n", 1)[1],
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("prefix", help="output path prefix (PREFIX-paste.gtp, PREFIX-outline.gko)")
    parser.add_argument("--angle", type=float, default=0, help="turn of every group, degrees")
    parser.add_argument("--pads", type=numbers, default=[0.25, 0.3], help="pad widths, mm")
    parser.add_argument("--webs", type=numbers, default=[0.15, 0.2, 0.3, 0.5],
                        help="webs between neighbouring pads, mm")
    parser.add_argument("--count", type=int, default=6, help="pads per group (default 6)")
    parser.add_argument("--length", type=float, default=1.0, help="pad length, mm (default 1)")
    parser.add_argument("--scad", help="also write the sheet with exact openings as OpenSCAD")
    args = parser.parse_args()
    if args.count < 1 or args.length <= 0:
        parser.error("--count must be at least 1 and --length above 0")

    # Each group fits in a square cell as wide as its diagonal plus a gap.
    spans = [args.count * p + (args.count - 1) * w for p in args.pads for w in args.webs]
    cell = math.hypot(max(spans), args.length) + 1.5
    margin = 1.0
    turn = math.radians(args.angle)
    c, s = math.cos(turn), math.sin(turn)
    regions = []
    for row, pad in enumerate(args.pads):
        for col, web in enumerate(args.webs):
            cx = margin + (col + 0.5) * cell
            cy = margin + (row + 0.5) * cell
            pitch = pad + web
            first = -(args.count - 1) * pitch / 2
            for k in range(args.count):
                px = first + k * pitch
                corners = [(px - pad / 2, -args.length / 2), (px + pad / 2, -args.length / 2),
                           (px + pad / 2, args.length / 2), (px - pad / 2, args.length / 2)]
                regions.append([(cx + x * c - y * s, cy + x * s + y * c) for x, y in corners])
    width = 2 * margin + len(args.webs) * cell
    height = 2 * margin + len(args.pads) * cell

    paste = ["G04 print-check plate, angle %g*" % args.angle, "%FSLAX46Y46*%", "%MOMM*%",
             "%LPD*%"]
    for poly in regions:
        paste += ["G36*", f"X{coord(poly[0][0])}Y{coord(poly[0][1])}D02*"]
        paste += [f"X{coord(x)}Y{coord(y)}D01*" for x, y in poly[1:] + poly[:1]]
        paste.append("G37*")
    paste.append("M02*")
    outline = ["G04 print-check plate outline*", "%FSLAX46Y46*%", "%MOMM*%", "%ADD10C,0.1*%",
               "D10*", "X0Y0D02*", f"X{coord(width)}Y0D01*", f"X{coord(width)}Y{coord(height)}D01*",
               f"X0Y{coord(height)}D01*", "X0Y0D01*", "M02*"]
    os.makedirs(os.path.dirname(os.path.abspath(args.prefix)), exist_ok=True)
    files = [(args.prefix + "-paste.gtp", paste), (args.prefix + "-outline.gko", outline)]
    if args.scad:
        scad = ["// print-check plate, angle %g: the sheet with exact openings" % args.angle,
                "linear_extrude(height = 0.2) difference() {",
                f"  square([{width:.6f}, {height:.6f}]);"]
        scad += ["  polygon([%s]);" % ", ".join(f"[{x:.6f}, {y:.6f}]" for x, y in poly)
                 for poly in regions]
        scad.append("}")
        files.append((args.scad, scad))
    for path, lines in files:
        with open(path, "w", encoding="ascii", newline="\n") as f:
            f.write("\n".join(lines) + "\n")
    print(f"{len(regions)} pads in {len(args.pads) * len(args.webs)} groups, "
          f"{width:.2f} x {height:.2f} mm")
    return 0


if __name__ == "__main__":
    sys.exit(main())
