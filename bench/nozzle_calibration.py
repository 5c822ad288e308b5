#!/usr/bin/env python3
"""Nozzle calibration: the tool's print prediction against what PrusaSlicer prints.

For fine-pitch plates (tools/print_plate.py, one group of six pads per plate,
at 0 and 45 degrees, pads 0.15-0.6 mm, webs 0.1-0.6 mm) and the KiCad 6
fixtures, the tool writes the model (-mesh solid), build/print_check slices it
with PrusaSlicer's defaults (Arachne, 2 perimeters, 100 % rectilinear infill,
0.1 mm layers) for each nozzle, and build/nozzle_forecast gives the
prediction per opening; the openings are matched by their centres.

Plates: per group, the share of area the four inner pads keep (printed ones),
measured and predicted, and how many pads merged or vanished. KiCad boards:
the same per class of nearest web (as the print check measures it).
FERRO_BUILD names the build folder (default: build).
--table PATH writes the plates' figures as the tab-separated table the tests
compare the prediction with (tests/fixtures/printer/nozzle-calibration.tsv).

Example: bench/nozzle_calibration.py --nozzles 0.4,0.25 --table tests/fixtures/printer/nozzle-calibration.tsv
"""

import argparse
import math
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
BUILD = os.environ.get("FERRO_BUILD", os.path.join(ROOT, "build"))
FIXTURES = os.path.join(ROOT, "tests", "fixtures")
BOARDS = {
    "coldfire-F": ("kicad6-coldfire/kit-dev-coldfire-xilinx_5213-F_Paste.gtp",
                   "kicad6-coldfire/kit-dev-coldfire-xilinx_5213-Edge_Cuts.gm1"),
    "coldfire-B": ("kicad6-coldfire/kit-dev-coldfire-xilinx_5213-B_Paste.gbp",
                   "kicad6-coldfire/kit-dev-coldfire-xilinx_5213-Edge_Cuts.gm1"),
    "custom-pads": ("kicad6-custom-pads/custom_pads_test-F_Paste.gtp",
                    "kicad6-custom-pads/custom_pads_test-Edge_Cuts.gm1"),
}
WEB_CLASSES = [(0, 0.2), (0.2, 0.3), (0.3, 0.4), (0.4, 0.6), (0.6, math.inf)]


def read_tsv(text):
    lines = [l for l in text.splitlines() if l.strip()]
    head = lines[0].split("\t")
    return [dict(zip(head, l.split("\t"))) for l in lines[1:]]


def run(argv):
    r = subprocess.run(argv, capture_output=True, text=True)
    if r.returncode not in (0,):
        raise SystemExit(f"{' '.join(argv)}: {r.stderr.strip()}")
    return r.stdout


def measure(paste, outline, nozzle, work, name, dpi, offset=0):
    """Pairs of (measured row, predicted row) per opening."""
    stl = os.path.join(work, name + ".stl")
    if not os.path.exists(stl):
        run([os.path.join(BUILD, "ferrocastanide"), "-mesh=solid", f"-dpi={dpi}", "-nozzle=0",
             f"-opening-offset={offset}", "-o", stl, paste, outline])
    table = os.path.join(work, f"{name}-{nozzle}.tsv")
    run([os.path.join(BUILD, "print_check"), "--perimeter-generator=arachne",
         f"--nozzle={nozzle}", "--table=" + table, stl])
    measured = read_tsv(open(table).read())
    predicted = read_tsv(run([os.path.join(BUILD, "nozzle_forecast"), f"--dpi={dpi}",
                              f"--nozzle={nozzle}", f"--opening-offset={offset}", paste,
                              outline]))
    pairs = []
    for m in measured:
        mx, my = float(m["x_mm"]), float(m["y_mm"])
        best = min(predicted, key=lambda p: (float(p["x_mm"]) - mx) ** 2 + (float(p["y_mm"]) - my) ** 2)
        pairs.append((m, best))
    return pairs


def mean(values):
    return sum(values) / len(values) if values else float("nan")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--nozzles", default="0.4,0.25")
    parser.add_argument("--angles", default="0,45")
    parser.add_argument("--pads", default="0.15,0.2,0.25,0.3,0.4,0.6")
    parser.add_argument("--webs", default="0.1,0.15,0.2,0.25,0.3,0.4,0.6")
    parser.add_argument("--boards", default=",".join(BOARDS))
    parser.add_argument("--dpi", type=float, default=1000)
    parser.add_argument("--offsets", default="0",
                        help="opening offsets for the boards, mm (comma-separated)")
    parser.add_argument("--table", help="write the plates' figures here")
    args = parser.parse_args()
    nozzles = [n for n in args.nozzles.split(",") if n]
    rows = []
    with tempfile.TemporaryDirectory() as work:
        print("| angle | pad | web | nozzle | measured | predicted | merged (meas./pred.) "
              "| vanished / closed |")
        print("|---:|---:|---:|---:|---:|---:|---:|---:|")
        for angle in [a for a in args.angles.split(",") if a]:
            for pad in [p for p in args.pads.split(",") if p]:
                for web in [w for w in args.webs.split(",") if w]:
                    name = f"plate{angle}-{pad}-{web}"
                    prefix = os.path.join(work, name)
                    run([sys.executable, os.path.join(ROOT, "tools", "print_plate.py"),
                         "--angle", angle, "--pads", pad, "--webs", web, prefix])
                    for nozzle in nozzles:
                        pairs = measure(prefix + "-paste.gtp", prefix + "-outline.gko", nozzle,
                                        work, name, args.dpi)
                        pairs.sort(key=lambda mp: float(mp[0]["x_mm"]))
                        inner = pairs[1:-1]
                        m_in = mean([float(m["ratio"]) for m, _ in inner if m["status"] == "printed"])
                        p_in = mean([float(p["kept"]) for _, p in inner if p["fate"] == "printed"])
                        row = (angle, pad, web, nozzle, m_in, p_in,
                               sum(m["status"] == "merged" for m, _ in pairs),
                               sum(p["fate"] == "merged" for _, p in pairs),
                               sum(m["status"] == "vanished" for m, _ in pairs),
                               sum(p["fate"] == "closed" for _, p in pairs))
                        rows.append(row)
                        print("| %s | %s | %s | %s | %.2f | %.2f | %d / %d | %d / %d |" % row)
                        sys.stdout.flush()
        print()
        print("| board | offset | nozzle | nearest web, mm | openings | measured | predicted | "
              "merged (meas./pred.) | vanished / closed |")
        print("|---|---:|---:|---|---:|---:|---:|---:|---:|")
        for board, offset in [(b, o) for b in args.boards.split(",") if b
                              for o in args.offsets.split(",") if o]:
            paste, outline = (os.path.join(FIXTURES, p) for p in BOARDS[board])
            for nozzle in nozzles:
                pairs = measure(paste, outline, nozzle, work, f"{board}{offset}", args.dpi,
                                offset)
                for lo, hi in WEB_CLASSES:
                    group = [(m, p) for m, p in pairs if lo <= float(m["web_mm"]) < hi]
                    if not group:
                        continue
                    printed = [(m, p) for m, p in group
                               if m["status"] == "printed" and p["fate"] == "printed"]
                    print("| %s | %s | %s | %s | %d | %.2f | %.2f | %d / %d | %d / %d |" % (
                        board, offset, nozzle, f"{lo:g}–{hi:g}", len(group),
                        mean([float(m["ratio"]) for m, _ in printed]),
                        mean([float(p["kept"]) for _, p in printed]),
                        sum(m["status"] == "merged" for m, _ in group),
                        sum(p["fate"] == "merged" for _, p in group),
                        sum(m["status"] == "vanished" for m, _ in group),
                        sum(p["fate"] == "closed" for _, p in group)))
                    sys.stdout.flush()
    if args.table:
        os.makedirs(os.path.dirname(os.path.abspath(args.table)), exist_ok=True)
        with open(args.table, "w") as f:
            f.write("# angle\tpad_mm\tweb_mm\tnozzle_mm\tmeasured_inner\tpredicted_inner\t"
                    "measured_merged\tpredicted_merged\tmeasured_vanished\tpredicted_closed\n")
            for r in rows:
                f.write("%s\t%s\t%s\t%s\t%.3f\t%.3f\t%d\t%d\t%d\t%d\n" % r)
    return 0


if __name__ == "__main__":
    sys.exit(main())
