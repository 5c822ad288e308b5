#!/usr/bin/env python3
"""End-to-end benchmark: the tool against gerbv and cp on the synthetic boards.

For each board the tool runs once with -keep-png (warm-up; the PNG header gives
the frame size, the STL header the triangle count), then RUNS rounds follow,
each running in turn:
  tool   ferrocastanide -dpi DPI paste.gtp outline.gko
  gerbv  gerbv -x png -D DPI -B 0 -o paste.png paste.gtp   (paste layer alone)
  cp     cp paste.stl copy.stl                           (the STL the tool wrote)
Wall time and peak resident memory (getrusage of the child, via wait4) are taken
per process; the table shows medians. Output is Markdown on standard output.

The kernel counts the launcher's own resident memory at the moment of exec into
the child's peak, so a peak is only meaningful above that floor (measured with
`true` and printed in the heading); values at the floor show as "≤ floor".

With --mesh solid the tool writes the solid layout (-mesh solid) in its timed
runs; each board also runs once with the boxes first, and a second table sets
the solid's triangles and STL size against the boxes' and gives PrusaSlicer's
load time of the solid STL (prusa-slicer --info, RUNS times, median) with its
"manifold" and part count.

With --mesh smooth the reference is -mesh solid instead: its triangles, STL
size and volume, and its median time over RUNS runs of its own, so the table
gives the smooth model's triangles, volume and end-to-end time as ratios to the
solid's.

With --wall-sweep 1,5,20,50 the tool alone runs on the first board at each
wall thickness (mm), the thicknesses interleaved round by round, and the table
gives the median time per frame pixel and its ratio to the first thickness's.

With --floor, write_floor (built beside the tool) runs right after the tool in
each round: it makes the tool's frames as the tool makes them and writes a
file of the STL's size as the tool writes its model, and a second table sets
the tool against it (the floor of touching its frames and writing its output).

With --thread-sweep 1,2,4,all the tool runs on the first board with each
thread count (FERRO_THREADS; "all" leaves it unset: the machine's processors),
the counts interleaved round by round with cp of the STL; the table gives the
medians, the ratio to the first count and to cp. Each count's warm-up run keeps
its PNGs, and its STL and PNGs must be byte for byte those of the first count
(the check fails the bench otherwise). --taskset CPUS runs the tool and cp
under taskset -c CPUS (a 2-core machine: --taskset 0,1).

Example: bench/run_bench.py --boards small,medium --dpi 1000 --runs 5
"""

import argparse
import hashlib
import datetime
import os
import platform
import re
import shutil
import statistics
import struct
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
BOARDS = ("small", "medium", "large", "panel")
MARGIN_MM = 2 * 2 + 2 * (5 + 1)  # the extent's padding and the default margin, both sides


class Sample:
    def __init__(self, status, seconds, rss_bytes):
        self.status = status
        self.seconds = seconds
        self.rss_bytes = rss_bytes


def run(argv, log_path, env=None):
    """Runs argv to completion (with env, if given); its output goes to log_path."""
    with open(log_path, "wb") as log:
        start = time.perf_counter()
        proc = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=log, stderr=log, env=env)
        _, status, usage = os.wait4(proc.pid, 0)
        seconds = time.perf_counter() - start
    proc.returncode = os.waitstatus_to_exitcode(status)  # already reaped by wait4
    return Sample(proc.returncode, seconds, usage.ru_maxrss * 1024)


def png_size(path):
    """Width and height from a PNG file's IHDR chunk, or None."""
    try:
        with open(path, "rb") as f:
            head = f.read(24)
    except OSError:
        return None
    if len(head) < 24 or head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        return None
    return struct.unpack(">II", head[16:24])


def stl_volume(path):
    """The signed volume of a binary STL's closed surface (mm^3)."""
    with open(path, "rb") as f:
        data = f.read()
    count = struct.unpack_from("<I", data, 80)[0]
    total = 0.0
    for (ax, ay, az, bx, by, bz, cx, cy, cz) in struct.iter_unpack("<12x9f2x", data[84:84 + 50 * count]):
        total += ax * (by * cz - bz * cy) + ay * (bz * cx - bx * cz) + az * (bx * cy - by * cx)
    return total / 6


def reference_layout(mesh):
    """The layout a layout's figures are set against: smooth against solid, solid against boxes."""
    return "solid" if mesh == "smooth" else "boxes"


def stl_triangles(path):
    try:
        with open(path, "rb") as f:
            head = f.read(84)
    except OSError:
        return None
    return struct.unpack("<I", head[80:84])[0] if len(head) == 84 else None


def gerber_extent(path):
    """Min/max of the flash and draw positions in a 4.6 mm file (X/Y modal)."""
    word = re.compile(r"([XYD])(-?\d+)")
    x = y = 0.0
    xs, ys = [], []
    with open(path, encoding="ascii") as f:
        for line in f:
            if line.startswith("%") or line.startswith("G04"):
                continue
            words = dict(word.findall(line))
            px, py = x, y
            x = int(words["X"]) / 1e6 if "X" in words else x
            y = int(words["Y"]) / 1e6 if "Y" in words else y
            d = words.get("D")
            if d == "03":
                xs.append(x)
                ys.append(y)
            elif d == "01":
                xs += [px, x]
                ys += [py, y]
    return min(xs), min(ys), max(xs), max(ys)


def computed_frame(paste, outline, dpi):
    """The frame the tool renders in, worked out from the files' positions."""
    boxes = [gerber_extent(p) for p in (paste, outline) if p]
    w = max(b[2] for b in boxes) - min(b[0] for b in boxes) + MARGIN_MM
    h = max(b[3] for b in boxes) - min(b[1] for b in boxes) + MARGIN_MM
    scale = dpi / 25.4
    return int(w * scale), int(h * scale)


def median(samples, attr):
    return statistics.median(getattr(s, attr) for s in samples)


def mib(n):
    return n / (1 << 20)


def ensure_boards(names):
    missing = [n for n in names
               if not all(os.path.exists(os.path.join(HERE, "boards", f"{n}-{k}"))
                          for k in ("paste.gtp", "outline.gko"))]
    if missing:
        subprocess.run([sys.executable, os.path.join(HERE, "generate_boards.py"), *missing],
                       check=True)


def machine_line(tool):
    model = platform.processor() or platform.machine()
    try:
        with open("/proc/cpuinfo", encoding="utf-8") as f:
            for line in f:
                if line.startswith("model name"):
                    model = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    try:
        # The commit of the source tree the tool was built in (build/ lies inside it).
        commit = subprocess.run(["git", "-C", os.path.dirname(os.path.abspath(tool)),
                                 "rev-parse", "--short", "HEAD"],
                                capture_output=True, text=True, check=False).stdout.strip()
    except OSError:
        commit = ""
    date = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC")
    return (f"{date}, {os.cpu_count()} cores ({len(os.sched_getaffinity(0))} usable), "
            f"{model}, commit {commit or 'unknown'}")


def bench_board(name, args, work):
    src = os.path.join(HERE, "boards")
    paste = os.path.join(work, f"{name}-paste.gtp")
    outline = os.path.join(work, f"{name}-outline.gko") if args.outline else None
    shutil.copyfile(os.path.join(src, f"{name}-paste.gtp"), paste)
    if outline:
        shutil.copyfile(os.path.join(src, f"{name}-outline.gko"), outline)
    stl = os.path.join(work, f"{name}-paste.stl")
    tool_png = os.path.join(work, f"{name}-paste.png")
    gerbv_png = os.path.join(work, f"{name}-gerbv.png")
    copy = os.path.join(work, f"{name}-copy.stl")
    floor_stl = os.path.join(work, f"{name}-floor.stl")
    log = os.path.join(work, f"{name}.log")
    dpi = f"{args.dpi:g}"
    inputs = [paste] + ([outline] if outline else [])
    mesh = [] if args.mesh == "boxes" else [f"-mesh={args.mesh}"]
    tool = [args.tool, *mesh, f"-dpi={dpi}", *inputs]
    gerbv = ["gerbv", "-x", "png", "-D", dpi, "-B", "0", "-o", gerbv_png, paste]

    for stale in (stl, tool_png):
        if os.path.exists(stale):
            os.remove(stale)
    # The reference layout of the same board (boxes for solid, solid for
    # smooth), to set the layout's figures against; its median time too.
    boxes = None
    ref_runs = []
    if mesh:
        ref = reference_layout(args.mesh)
        ref_tool = [args.tool, *([] if ref == "boxes" else [f"-mesh={ref}"]), f"-dpi={dpi}", *inputs]
        b = run(ref_tool, log)
        if b.status == 0:
            boxes = (stl_triangles(stl), os.path.getsize(stl),
                     stl_volume(stl) if args.mesh == "smooth" else None)
            os.remove(stl)
            if args.mesh == "smooth":
                for _ in range(args.runs):
                    ref_runs.append(run(ref_tool, log))
                os.remove(stl)
    # Warm-up with the intermediate PNGs: frame size and triangle count.
    warm = run([args.tool, *mesh, "-keep-png", f"-dpi={dpi}", *inputs], log)
    frame = png_size(tool_png)
    frame_note = ""
    if frame is None:
        frame = computed_frame(paste, outline, args.dpi)
        frame_note = " (computed)"
    triangles = stl_triangles(stl) if warm.status == 0 else None
    result = {"name": name, "frame": frame, "frame_note": frame_note, "triangles": triangles,
              "stl_bytes": os.path.getsize(stl) if triangles is not None else None,
              "tool": [], "gerbv": [], "cp": [], "tool_status": warm.status, "boxes": boxes,
              "load": [], "load_info": {}, "floor": [], "ref_runs": ref_runs,
              "volume": stl_volume(stl) if triangles is not None and args.mesh == "smooth" else None}
    if warm.status != 0:
        with open(log, encoding="utf-8", errors="replace") as f:
            tail = f.read().strip().splitlines()[-3:]
        print(f"{name}: the tool exited with status {warm.status}: " + " | ".join(tail),
              file=sys.stderr)
    for i in range(args.runs):
        if warm.status == 0:
            s = run(tool, log)
            if s.status != 0:
                raise SystemExit(f"{name}: tool run {i + 1} exited with status {s.status}")
            result["tool"].append(s)
        # Right after the tool, so the tool's own rounds follow what they follow
        # without --floor (a run that has just freed its memory speeds the next).
        if warm.status == 0 and args.floor:
            result["floor"].append(run([floor_tool(args), str(frame[0]), str(frame[1]),
                                        str(result["stl_bytes"]), floor_stl], log))
            if result["floor"][-1].status != 0:
                raise SystemExit(f"{name}: write_floor exited with status "
                                 f"{result['floor'][-1].status}, see {log}")
        if args.gerbv:
            s = run(gerbv, log)
            if s.status != 0:
                raise SystemExit(f"{name}: gerbv exited with status {s.status}, see {log}")
            result["gerbv"].append(s)
        if warm.status == 0:
            result["cp"].append(run(["cp", stl, copy], log))
        if args.verbose:
            row = "  ".join(f"{k} {result[k][-1].seconds:.3f}s {mib(result[k][-1].rss_bytes):.0f}MiB"
                            for k in ("tool", "gerbv", "cp") if result[k])
            print(f"{name} round {i + 1}: {row}", file=sys.stderr)
    if result["gerbv"]:
        result["gerbv_frame"] = png_size(gerbv_png)
    if mesh and warm.status == 0 and args.slicer:
        # PrusaSlicer reading the model: its start-up, the load and the checks of --info.
        info_log = os.path.join(work, f"{name}-info.log")
        for _ in range(args.runs):
            s = run(["prusa-slicer", "--info", stl], info_log)
            if s.status != 0:
                raise SystemExit(f"{name}: prusa-slicer --info exited with status {s.status}, "
                                 f"see {info_log}")
            result["load"].append(s)
        with open(info_log, encoding="utf-8", errors="replace") as f:
            for line in f:
                key, sep, value = line.partition("=")
                if sep and key.strip() in ("manifold", "number_of_parts"):
                    result["load_info"][key.strip()] = value.strip()
    if not args.keep:
        for path in (stl, copy, floor_stl, tool_png, gerbv_png,
                     os.path.join(work, f"{name}-info.log"),
                     os.path.join(work, f"{name}-paste_outline.png")):
            if os.path.exists(path):
                os.remove(path)
    return result


def floor_tool(args):
    """The floor program, built beside the tool."""
    return os.path.join(os.path.dirname(os.path.abspath(args.tool)), "write_floor")


def floor_table(results, args):
    """The tool against the floor of its frames and its file output."""
    out = [f"Floor at {args.dpi:g} DPI (write_floor: the tool's frames made and a file of "
           f"its STL's size written, flushed and renamed), in the same rounds; medians of "
           f"{args.runs}", "",
           "| board | floor (s) | tool (s) | tool/floor |",
           "|---|---:|---:|---:|"]
    for r in results:
        floor_s = median(r["floor"], "seconds") if r["floor"] else None
        tool_s = median(r["tool"], "seconds") if r["tool"] else None
        out.append("| " + " | ".join([
            r["name"], fmt(floor_s, ".3f"), fmt(tool_s, ".3f"),
            fmt(tool_s and floor_s and tool_s / floor_s, ".2f"),
        ]) + " |")
    return "\n".join(out)


def rss_floor(work):
    return max(run(["true"], os.path.join(work, "floor.log")).rss_bytes for _ in range(3))


def fmt(value, pattern, missing="–"):
    return missing if value is None else format(value, pattern)


def fmt_rss(value, floor):
    if value is None:
        return "–"
    if value <= floor + (1 << 20):
        return f"≤ {mib(floor):.0f}"
    return f"{mib(value):.0f}"


def table(results, args, floor):
    out = [f"Benchmark at {args.dpi:g} DPI, {'with' if args.outline else 'without'} outline, "
           f"-mesh {args.mesh}, "
           f"medians of {args.runs} interleaved runs; {machine_line(args.tool)}; "
           f"RSS floor {mib(floor):.0f} MiB", ""]
    out.append("| board | frame (px) | triangles | STL (MB) | tool (s) | tool RSS (MiB) "
               "| bytes/frame px | gerbv (s) | gerbv RSS (MiB) | cp (s) | tool/gerbv | tool/cp |")
    out.append("|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
    for r in results:
        w, h = r["frame"]
        pixels = w * h
        tool_s = median(r["tool"], "seconds") if r["tool"] else None
        tool_rss = median(r["tool"], "rss_bytes") if r["tool"] else None
        gerbv_s = median(r["gerbv"], "seconds") if r["gerbv"] else None
        gerbv_rss = median(r["gerbv"], "rss_bytes") if r["gerbv"] else None
        cp_s = median(r["cp"], "seconds") if r["cp"] else None
        gerbv_frame = r.get("gerbv_frame")
        gerbv_cell = fmt(gerbv_s, ".3f")
        if gerbv_frame:
            gerbv_cell += f" ({gerbv_frame[0]}×{gerbv_frame[1]})"
        tool_cell = fmt(tool_s, ".3f", f"failed ({r['tool_status']})")
        out.append("| " + " | ".join([
            r["name"],
            f"{w}×{h}{r['frame_note']}",
            fmt(r["triangles"], ","),
            fmt(r["stl_bytes"] and r["stl_bytes"] / 1e6, ".1f"),
            tool_cell,
            fmt_rss(tool_rss, floor),
            fmt(tool_rss and pixels and tool_rss / pixels, ".2f"),
            gerbv_cell,
            fmt_rss(gerbv_rss, floor),
            fmt(cp_s, ".3f"),
            fmt(tool_s and gerbv_s and tool_s / gerbv_s, ".2f"),
            fmt(tool_s and cp_s and tool_s / cp_s, ".1f"),
        ]) + " |")
    return "\n".join(out)


def layout_table(results, args):
    """The layout against its reference layout of the same boards."""
    ref = reference_layout(args.mesh)
    smooth = args.mesh == "smooth"
    out = [f"-mesh {args.mesh} against -mesh {ref} at {args.dpi:g} DPI, "
           f"{'with' if args.outline else 'without'} outline; PrusaSlicer --info: medians of "
           f"{args.runs} runs", "",
           f"| board | {ref} triangles | {ref} STL (MB) | {args.mesh} triangles | {args.mesh} STL (MB) "
           f"| {args.mesh}/{ref} |" + (f" volume/{ref} | time/{ref} |" if smooth else "")
           + " PrusaSlicer load (s) | load RSS (MiB) | manifold | parts |",
           "|---|---:|---:|---:|---:|---:|" + ("---:|---:|" if smooth else "") + "---:|---:|---|---:|"]
    for r in results:
        boxes_t, boxes_b, ref_volume = r["boxes"] or (None, None, None)
        load_s = median(r["load"], "seconds") if r["load"] else None
        load_rss = median(r["load"], "rss_bytes") if r["load"] else None
        cells = [
            r["name"],
            fmt(boxes_t, ","),
            fmt(boxes_b and boxes_b / 1e6, ".1f"),
            fmt(r["triangles"], ","),
            fmt(r["stl_bytes"] and r["stl_bytes"] / 1e6, ".1f"),
            fmt(boxes_t and r["triangles"] and r["triangles"] / boxes_t, ".3f"),
        ]
        if smooth:
            tool_s = median(r["tool"], "seconds") if r["tool"] else None
            ref_s = median(r["ref_runs"], "seconds") if r["ref_runs"] else None
            cells += [fmt(ref_volume and r["volume"] and r["volume"] / ref_volume, ".4f"),
                      fmt(tool_s and ref_s and tool_s / ref_s, ".2f")]
        cells += [
            fmt(load_s, ".2f"),
            fmt(load_rss and mib(load_rss), ".0f"),
            r["load_info"].get("manifold", "–"),
            r["load_info"].get("number_of_parts", "–"),
        ]
        out.append("| " + " | ".join(cells) + " |")
    return "\n".join(out)


def wall_sweep(name, thicknesses, args, work):
    """The tool on one board at each wall thickness, interleaved; a table."""
    src = os.path.join(HERE, "boards")
    paste = os.path.join(work, f"{name}-paste.gtp")
    outline = os.path.join(work, f"{name}-outline.gko")
    shutil.copyfile(os.path.join(src, f"{name}-paste.gtp"), paste)
    shutil.copyfile(os.path.join(src, f"{name}-outline.gko"), outline)
    log = os.path.join(work, f"{name}-sweep.log")
    dpi = f"{args.dpi:g}"
    frames, samples = {}, {t: [] for t in thicknesses}
    for t in thicknesses:
        warm = run([args.tool, "-keep-png", f"-dpi={dpi}", f"-wall-thickness={t:g}", paste,
                    outline], log)
        if warm.status != 0:
            raise SystemExit(f"{name}: the tool exited with status {warm.status} at wall {t:g} mm")
        frames[t] = png_size(os.path.join(work, f"{name}-paste.png"))
    for _ in range(args.runs):
        for t in thicknesses:
            s = run([args.tool, f"-dpi={dpi}", f"-wall-thickness={t:g}", paste, outline], log)
            if s.status != 0:
                raise SystemExit(f"{name}: the tool exited with status {s.status} at wall {t:g} mm")
            samples[t].append(s)
    out = [f"Wall-thickness sweep, {name} at {dpi} DPI with outline, medians of {args.runs} "
           f"interleaved runs; {machine_line(args.tool)}", "",
           "| wall (mm) | frame (px) | tool (s) | RSS (MiB) | ns/frame px | × first |",
           "|---:|---|---:|---:|---:|---:|"]
    first = None
    for t in thicknesses:
        w, h = frames[t]
        secs = median(samples[t], "seconds")
        per_px = secs / (w * h) * 1e9
        first = first or per_px
        out.append(f"| {t:g} | {w}×{h} | {secs:.3f} | {mib(median(samples[t], 'rss_bytes')):.0f} "
                   f"| {per_px:.2f} | {per_px / first:.2f} |")
    if not args.keep:
        for suffix in ("paste.stl", "paste.png", "paste_outline.png"):
            path = os.path.join(work, f"{name}-{suffix}")
            if os.path.exists(path):
                os.remove(path)
    return "\n".join(out)


def digest(path):
    """The file's SHA-256, read in blocks (the launcher's memory counts in the child's peak)."""
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 16), b""):
            h.update(block)
    return h.hexdigest()


def thread_sweep(name, counts, args, work):
    """The tool on one board at each thread count, interleaved with cp; a table.

    Raises SystemExit when a count's outputs differ from the first count's."""
    src = os.path.join(HERE, "boards")
    paste = os.path.join(work, f"{name}-paste.gtp")
    outline = os.path.join(work, f"{name}-outline.gko") if args.outline else None
    shutil.copyfile(os.path.join(src, f"{name}-paste.gtp"), paste)
    if outline:
        shutil.copyfile(os.path.join(src, f"{name}-outline.gko"), outline)
    inputs = [paste] + ([outline] if outline else [])
    stl = os.path.join(work, f"{name}-paste.stl")
    copy = os.path.join(work, f"{name}-copy.stl")
    outputs = [stl, os.path.join(work, f"{name}-paste.png")]
    if outline:
        outputs.append(os.path.join(work, f"{name}-paste_outline.png"))
    log = os.path.join(work, f"{name}-threads.log")
    dpi = f"{args.dpi:g}"
    mesh = [] if args.mesh == "boxes" else [f"-mesh={args.mesh}"]
    pin = ["taskset", "-c", args.taskset] if args.taskset else []

    def env(count):
        e = dict(os.environ)
        e.pop("FERRO_THREADS", None)
        if count != "all":
            e["FERRO_THREADS"] = count
        return e

    frame, first, samples, cps = None, None, {c: [] for c in counts}, []
    for c in counts:
        for path in outputs:
            if os.path.exists(path):
                os.remove(path)
        warm = run(pin + [args.tool, *mesh, "-keep-png", f"-dpi={dpi}", *inputs], log, env(c))
        if warm.status != 0:
            raise SystemExit(f"{name}: the tool exited with status {warm.status} with {c} threads")
        frame = frame or png_size(outputs[1])
        sums = [digest(p) for p in outputs]
        if first is None:
            first = sums
        elif sums != first:
            differ = [os.path.basename(p) for p, a, b in zip(outputs, sums, first) if a != b]
            raise SystemExit(f"{name}: with {c} threads {', '.join(differ)} differ from "
                             f"those of {counts[0]} threads")
    for _ in range(args.runs):
        for c in counts:
            s = run(pin + [args.tool, *mesh, f"-dpi={dpi}", *inputs], log, env(c))
            if s.status != 0:
                raise SystemExit(f"{name}: the tool exited with status {s.status} with {c} threads")
            samples[c].append(s)
        cps.append(run(pin + ["cp", stl, copy], log))
    w, h = frame
    cp_s = median(cps, "seconds")
    floor = rss_floor(work)
    where = f", under taskset -c {args.taskset}" if args.taskset else ""
    out = [f"Thread-count sweep, {name} at {dpi} DPI {'with' if outline else 'without'} outline, "
           f"-mesh {args.mesh}{where}, medians of {args.runs} interleaved runs; outputs (STL, "
           f"PNGs) identical for every count; {machine_line(args.tool)}; RSS floor "
           f"{mib(floor):.0f} MiB", "",
           "| threads | tool (s) | RSS (MiB) | bytes/frame px | × first | cp (s) | tool/cp |",
           "|---|---:|---:|---:|---:|---:|---:|"]
    base = None
    for c in counts:
        secs = median(samples[c], "seconds")
        rss = median(samples[c], "rss_bytes")
        base = base or secs
        out.append(f"| {c} | {secs:.3f} | {fmt_rss(rss, floor)} | {rss / (w * h):.2f} | "
                   f"{secs / base:.2f} | {cp_s:.3f} | {secs / cp_s:.2f} |")
    if not args.keep:
        for path in outputs + [copy]:
            if os.path.exists(path):
                os.remove(path)
    return "\n".join(out)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0],
                                     epilog=__doc__.split("\n\n", 1)[1],
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--boards", default="small,medium",
                        help=f"comma-separated, from {','.join(BOARDS)} (default: small,medium)")
    parser.add_argument("--dpi", type=float, default=1000, help="resolution (default: 1000)")
    parser.add_argument("--runs", type=int, default=5, help="timed rounds per board (default: 5)")
    parser.add_argument("--tool", default=os.path.join(ROOT, "build", "ferrocastanide"),
                        help="the tool's executable (default: build/ferrocastanide)")
    parser.add_argument("--work", default=os.path.join(HERE, "boards", "work"),
                        help="directory for the outputs (default: bench/boards/work)")
    parser.add_argument("--no-outline", dest="outline", action="store_false",
                        help="run the tool on the paste layer alone")
    parser.add_argument("--no-gerbv", dest="gerbv", action="store_false",
                        help="skip the gerbv baseline")
    parser.add_argument("--mesh", choices=("boxes", "solid", "smooth"), default="boxes",
                        help="the model layout the tool writes (default: boxes)")
    parser.add_argument("--no-slicer", dest="slicer", action="store_false",
                        help="with --mesh solid: skip PrusaSlicer's load time")
    parser.add_argument("--keep", action="store_true", help="keep the STL and PNG outputs")
    parser.add_argument("--floor", action="store_true",
                        help="also time write_floor (built beside the tool) in each round")
    parser.add_argument("-v", "--verbose", action="store_true",
                        help="print every round on standard error")
    parser.add_argument("--wall-sweep", metavar="MM,MM,...",
                        help="time the tool alone on the first board at these wall thicknesses")
    parser.add_argument("--thread-sweep", metavar="N,N,...",
                        help="time the tool on the first board at these thread counts "
                             "('all': the machine's) and check that their outputs are identical")
    parser.add_argument("--taskset", metavar="CPUS",
                        help="with --thread-sweep: run under taskset -c CPUS")
    args = parser.parse_args()

    names = [n for n in args.boards.split(",") if n]
    for n in names:
        if n not in BOARDS:
            parser.error(f"unknown board {n!r}; choose from {', '.join(BOARDS)}")
    if args.runs < 1:
        parser.error("--runs must be at least 1")
    if not os.access(args.tool, os.X_OK):
        parser.error(f"{args.tool} is not an executable; build it first "
                     "(cmake --preset default && cmake --build --preset default)")
    if args.floor and not os.access(floor_tool(args), os.X_OK):
        parser.error(f"{floor_tool(args)} is not an executable; build the default preset first")
    if args.gerbv and shutil.which("gerbv") is None:
        parser.error("gerbv is not installed (apt-get install gerbv), or pass --no-gerbv")
    if args.mesh != "boxes" and args.slicer and shutil.which("prusa-slicer") is None:
        parser.error("prusa-slicer is not installed (apt-get install prusa-slicer), "
                     "or pass --no-slicer")

    ensure_boards(names)
    os.makedirs(args.work, exist_ok=True)
    if args.wall_sweep:
        try:
            thicknesses = [float(t) for t in args.wall_sweep.split(",") if t]
        except ValueError:
            parser.error("--wall-sweep needs comma-separated numbers of millimetres")
        if not names or not thicknesses:
            parser.error("--wall-sweep needs a board and at least one thickness")
        print(wall_sweep(names[0], thicknesses, args, args.work))
        return 0
    if args.thread_sweep:
        counts = [c.strip() for c in args.thread_sweep.split(",") if c.strip()]
        if not names or not counts or any(c != "all" and not (c.isdigit() and int(c) >= 1)
                                          for c in counts):
            parser.error("--thread-sweep needs a board and counts such as 1,2,4,all")
        if args.taskset and shutil.which("taskset") is None:
            parser.error("taskset is not installed (util-linux)")
        print(thread_sweep(names[0], counts, args, args.work))
        return 0
    floor = rss_floor(args.work)
    results = [bench_board(n, args, args.work) for n in names]
    print(table(results, args, floor))
    if args.mesh != "boxes":
        print()
        print(layout_table(results, args))
    if args.floor:
        print()
        print(floor_table(results, args))
    return 0 if all(r["tool"] for r in results) else 1


if __name__ == "__main__":
    sys.exit(main())
