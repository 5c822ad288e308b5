#!/usr/bin/env python3
"""Print bench: what PrusaSlicer makes of the tool's openings, per layout and profile.

For every board and every -mesh layout the tool writes the model once; then
for every profile (perimeter generator x nozzle) build/print_check slices it
and compares the holes of the sheet's layers with the model's openings. The
boards:
  plate0, plate45  fine-pitch plates from tools/print_plate.py (pads 0.25 and
                   0.30 mm, webs 0.15-0.50 mm, six pads a group), at 0 and 45 deg
  coldfire-F, coldfire-B  the KiCad 6 board of tests/fixtures/kicad6-coldfire
  small, medium ...       the synthetic bench boards (bench/generate_boards.py)
Output is Markdown on standard output (the check's peak RSS is the larger of
print_check's and the slicer's); --tables DIR keeps print_check's
per-opening tables (DIR/<board>-<mesh>-<generator>-<nozzle>.tsv) for
calibration.

Example: bench/print_bench.py --boards plate0,plate45 --mesh solid --generators classic,arachne
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
COLDFIRE = os.path.join(ROOT, "tests", "fixtures", "kicad6-coldfire", "kit-dev-coldfire-xilinx_5213")
SYNTHETIC = ("small", "medium", "large", "panel")


def board_inputs(name, work):
    """The tool's input paths for a board, made or copied into work."""
    if name in ("plate0", "plate45"):
        prefix = os.path.join(work, name)
        subprocess.run([sys.executable, os.path.join(ROOT, "tools", "print_plate.py"),
                        "--angle", name[5:], "--pads", "0.25,0.3",
                        "--webs", "0.15,0.2,0.3,0.4,0.5", prefix],
                       check=True, stdout=subprocess.DEVNULL)
        return [prefix + "-paste.gtp", prefix + "-outline.gko"]
    if name in ("coldfire-F", "coldfire-B"):
        paste = COLDFIRE + ("-F_Paste.gtp" if name.endswith("F") else "-B_Paste.gbp")
        return [paste, COLDFIRE + "-Edge_Cuts.gm1"]
    if name in SYNTHETIC:
        boards = os.path.join(HERE, "boards")
        paths = [os.path.join(boards, f"{name}-paste.gtp"), os.path.join(boards, f"{name}-outline.gko")]
        if not all(os.path.exists(p) for p in paths):
            subprocess.run([sys.executable, os.path.join(HERE, "generate_boards.py"), name], check=True)
        return paths
    raise SystemExit(f"unknown board {name!r}")


def timed(argv, work):
    """Runs argv: exit status, what it printed, wall seconds and its own peak RSS
    (print_check's; the slicer it starts is a child of its own)."""
    log = os.path.join(work, "run.log")
    with open(log, "wb") as f:
        start = time.perf_counter()
        proc = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=f, stderr=f)
        _, status, usage = os.wait4(proc.pid, 0)
        seconds = time.perf_counter() - start
    proc.returncode = os.waitstatus_to_exitcode(status)
    with open(log, encoding="utf-8", errors="replace") as f:
        return proc.returncode, f.read(), seconds, usage.ru_maxrss * 1024


def figures(line):
    return dict(word.split("=", 1) for word in line.split() if "=" in word)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0],
                                     epilog=__doc__.split("\n\n", 1)[1],
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--boards", default="plate0,plate45",
                        help="comma-separated: plate0, plate45, coldfire-F, coldfire-B, "
                             + ", ".join(SYNTHETIC) + " (default: plate0,plate45)")
    parser.add_argument("--mesh", default="solid", help="comma-separated layouts (default: solid)")
    parser.add_argument("--generators", default="classic,arachne",
                        help="perimeter generators (default: classic,arachne)")
    parser.add_argument("--nozzles", default="0.4,0.25", help="nozzle diameters, mm (default: 0.4,0.25)")
    parser.add_argument("--layer-height", default="0.1", help="layer height, mm (default: 0.1)")
    parser.add_argument("--dpi", default="1000", help="the tool's -dpi (default: 1000)")
    parser.add_argument("--tool", default=os.path.join(ROOT, "build", "ferrocastanide"))
    parser.add_argument("--check", default=os.path.join(ROOT, "build", "print_check"),
                        help="the print_check executable (default: build/print_check)")
    parser.add_argument("--tables", metavar="DIR", help="keep the per-opening tables in DIR")
    args = parser.parse_args()
    for exe in (args.tool, args.check):
        if not os.access(exe, os.X_OK):
            parser.error(f"{exe} is not an executable; build the default preset first")
    if shutil.which("prusa-slicer") is None:
        parser.error("prusa-slicer is not installed (apt-get install prusa-slicer)")
    if args.tables:
        os.makedirs(args.tables, exist_ok=True)

    rows = []
    with tempfile.TemporaryDirectory() as work:
        for board in [b for b in args.boards.split(",") if b]:
            inputs = board_inputs(board, work)
            for mesh in [m for m in args.mesh.split(",") if m]:
                stl = os.path.join(work, f"{board}-{mesh}.stl")
                tool = subprocess.run([args.tool, f"-mesh={mesh}", f"-dpi={args.dpi}", "-o", stl,
                                       *inputs], capture_output=True, text=True)
                if tool.returncode != 0:
                    raise SystemExit(f"{board}: the tool failed: {tool.stderr.strip()}")
                for generator in [g for g in args.generators.split(",") if g]:
                    for nozzle in [n for n in args.nozzles.split(",") if n]:
                        argv = [args.check, f"--perimeter-generator={generator}",
                                f"--nozzle={nozzle}", f"--layer-height={args.layer_height}"]
                        if args.tables:
                            argv.append("--table=" + os.path.join(
                                args.tables, f"{board}-{mesh}-{generator}-{nozzle}.tsv"))
                        status, out, seconds, peak = timed(argv + [stl], work)
                        if status != 0:
                            raise SystemExit(f"{board}: print_check failed: {out.strip()}")
                        rows.append((board, mesh, generator, nozzle, figures(out), seconds, peak))

    print(f"Print bench: PrusaSlicer {args.layer_height} mm layers, 2 perimeters, 100 % "
          f"rectilinear infill, the tool at {args.dpi} DPI; holes on a 12.7 um grid")
    print()
    print("| board | mesh | generator | nozzle | openings | printed | merged | vanished "
          "| area median | area p10 | stray holes | slice (s) | check (s) | check RSS (MiB) |")
    print("|---|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
    for board, mesh, generator, nozzle, f, seconds, peak in rows:
        print("| " + " | ".join([
            board, mesh, generator, nozzle, f["openings"], f["printed"], f["merged"],
            f["vanished"], f["ratio_median"], f["ratio_p10"], f["stray_holes"], f["slice_s"],
            f"{seconds:.2f}", f"{peak / (1 << 20):.0f}",
        ]) + " |")
    return 0


if __name__ == "__main__":
    sys.exit(main())
