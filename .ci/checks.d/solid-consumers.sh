#!/usr/bin/env bash
# The -mesh solid and -mesh smooth models, read by the tools people load STL
# files with, against the boxes of the same board:
# - admesh: one part per connected piece of material (counted here from the
#   boxes), no degenerate facet, nothing to repair, and the boxes' volume (the
#   smooth model's within 1 %: its walls cut the pixel staircase);
# - PrusaSlicer: manifold, the same parts, and it slices into G-code;
# - OpenSCAD (headless): a difference() of the model and a cube runs without a
#   warning or an error and takes material away.
# Two boards: the example board with its outline (one piece), and the example
# paste layer as its own outline (every closed pad a small board of its own,
# so many pieces).
# Outside CI (FERRO_CI unset) a missing tool skips the check; in CI it fails.
set -euo pipefail
cd "$(dirname "$0")/../.."

fail() {
  echo "solid-consumers: $*" >&2
  exit 1
}
skip() {
  [ -z "${FERRO_CI:-}" ] || fail "$*"
  echo "solid-consumers: $*; skipped"
  exit 0
}
for tool in admesh prusa-slicer openscad python3; do
  command -v "$tool" >/dev/null || skip "$tool is not installed"
done

# Reuse the build of the test workflow when there is one.
[ -f build/build.ninja ] || cmake --preset default >/dev/null
cmake --build --preset default -j8 >/dev/null

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp examples/demo-paste.gtp examples/demo-outline.gko "$work/"
cp examples/demo-paste.gtp "$work/pads-outline.gtp"

# The connected pieces of a boxes model and its volume in double precision.
# Boxes of one row touch end to end, boxes of neighbouring rows touch where
# their spans overlap by more than a point; boxes meeting only at a corner are
# apart, as the solid's corner gap keeps them.
boxes_figures() {
  python3 - "$1" <<'EOF'
import struct, sys
data = open(sys.argv[1], "rb").read()
count = struct.unpack_from("<I", data, 80)[0]
boxes = []
for b in range(count // 12):
    xs, ys, zs = [], [], []
    for t in range(12):
        v = struct.unpack_from("<12f", data, 84 + 50 * (12 * b + t))
        xs += v[3::3]; ys += v[4::3]; zs += v[5::3]
    boxes.append((min(ys), max(ys), min(xs), max(xs), max(zs)))
volume = sum((x1 - x0) * (y1 - y0) * z for y0, y1, x0, x1, z in boxes)
if not boxes:
    print(0, 0.0)
    sys.exit()
pixel = boxes[0][1] - boxes[0][0]
tol = pixel / 4
parent = list(range(len(boxes)))
def find(i):
    while parent[i] != i:
        parent[i] = parent[parent[i]]
        i = parent[i]
    return i
def join(i, j):
    parent[find(i)] = find(j)
rows = {}
for i, (y0, y1, x0, x1, z) in enumerate(boxes):
    rows.setdefault(round(y0 / pixel), []).append(i)
keys = sorted(rows)
for k in keys:
    row = sorted(rows[k], key=lambda i: boxes[i][2])
    rows[k] = row
    for a, b in zip(row, row[1:]):
        if abs(boxes[a][3] - boxes[b][2]) < tol:
            join(a, b)
for k in keys:
    below = rows.get(k + 1)
    if below is None:
        continue
    row, j = rows[k], 0
    for a in row:
        while j < len(below) and boxes[below[j]][3] <= boxes[a][2] + tol:
            j += 1
        m = j
        while m < len(below) and boxes[below[m]][2] < boxes[a][3] - tol:
            join(a, below[m])
            m += 1
print(len({find(i) for i in range(len(boxes))}), repr(volume))
EOF
}

# admesh's line "<label> : <value>" of its report, first column.
admesh_value() {
  sed -n "s/^$2 *: *\([-0-9.]*\).*/\1/p" "$1" | head -n 1
}

check_board() {
  local layout="$1"
  local name="$2-$1"
  shift 2
  ./build/ferrocastanide "$@" >"$work/$name-boxes.txt" 2>&1 || fail "$name: the tool failed: $(cat "$work/$name-boxes.txt")"
  mv "$work/demo-paste.stl" "$work/$name-boxes.stl"
  ./build/ferrocastanide -mesh "$layout" "$@" >"$work/$name-model.txt" 2>&1 ||
    fail "$name: the tool failed with -mesh $layout: $(cat "$work/$name-model.txt")"
  local stl="$work/$name.stl"
  mv "$work/demo-paste.stl" "$stl"

  read -r pieces volume < <(boxes_figures "$work/$name-boxes.stl")
  [ "$pieces" -gt 0 ] || fail "$name: the boxes model holds no material"

  local report="$work/$name-admesh.txt"
  admesh "$stl" >"$report" 2>&1 || fail "$name: admesh failed: $(cat "$report")"
  local parts
  parts="$(admesh_value "$report" "Number of parts")"
  [ "$parts" = "$pieces" ] || fail "$name: admesh finds $parts parts, the boxes make $pieces pieces"
  for row in "Degenerate facets" "Edges fixed" "Facets removed" "Facets added" "Facets reversed" \
    "Backwards edges" "Normals fixed" "Total disconnected facets"; do
    local got
    got="$(admesh_value "$report" "$row")"
    [ "$got" = "0" ] || fail "$name: admesh: $row = ${got:-missing}, want 0"
  done
  # admesh sums the volume in single precision: on these boards it lands
  # within a few 1e-4 of the exact figure, so 1e-3 relative is the tolerance.
  local admeshVolume
  admeshVolume="$(sed -n 's/.*Volume *: *\([-0-9.]*\).*/\1/p' "$report" | head -n 1)"
  local tolerance=1e-3
  [ "$layout" = solid ] || tolerance=1e-2
  python3 -c "import sys; a, b, t = map(float, sys.argv[1:]); sys.exit(abs(a - b) > t * b)" \
    "$admeshVolume" "$volume" "$tolerance" || fail "$name: admesh volume $admeshVolume, the boxes hold $volume"
  echo "admesh ($name): $parts parts as the boxes' pieces, nothing to repair, volume $admeshVolume (boxes $volume)"

  local info="$work/$name-info.txt"
  prusa-slicer --info "$stl" >"$info" 2>&1 || fail "$name: prusa-slicer --info failed: $(cat "$info")"
  grep -q '^manifold = yes$' "$info" || fail "$name: prusa-slicer: $(grep '^manifold' "$info" || echo 'no manifold line')"
  local psParts
  psParts="$(sed -n 's/^number_of_parts = *//p' "$info")"
  [ "$psParts" = "$pieces" ] || fail "$name: prusa-slicer finds $psParts parts, the boxes make $pieces pieces"
  echo "prusa-slicer ($name): manifold = yes, $psParts parts"
}

for layout in solid smooth; do
  check_board "$layout" demo "$work/demo-paste.gtp" "$work/demo-outline.gko"
  check_board "$layout" pads "$work/demo-paste.gtp" "$work/pads-outline.gtp"

  # The example board's model slices as the boxes do (layers of 0.1 mm: two
  # for the sheet, twenty for the wall).
  stl="$work/demo-$layout.stl"
  prusa-slicer --export-gcode --layer-height 0.1 --first-layer-height 0.1 \
    --output "$work/demo-$layout.gcode" "$stl" >"$work/slicer.txt" 2>&1 ||
    fail "prusa-slicer failed on the $layout model: $(cat "$work/slicer.txt")"
  grep -q "^Slicing result exported" "$work/slicer.txt" ||
    fail "prusa-slicer exported nothing for the $layout model: $(cat "$work/slicer.txt")"
  layers="$(grep -c '^;LAYER_CHANGE' "$work/demo-$layout.gcode" || true)"
  [ "$layers" -eq 20 ] || fail "prusa-slicer sliced the $layout model into $layers layers, want 20"
  echo "prusa-slicer (demo, $layout): sliced into $layers layers"

  # A cube cut out of the board, its faces off the pixel grid (faces on the
  # grid lines would meet the model's own faces exactly, a case CSG tools
  # treat apart).
  cat >"$work/cut.scad" <<EOF
difference() {
  import("$stl");
  translate([20.123, 15.377, -1]) cube([7.31, 5.17, 4]);
}
EOF
  openscad -o "$work/cut.stl" "$work/cut.scad" >"$work/openscad.txt" 2>&1 ||
    fail "openscad failed on the $layout model: $(cat "$work/openscad.txt")"
  if grep -qE '^(WARNING|ERROR)' "$work/openscad.txt"; then
    fail "openscad ($layout): $(grep -E '^(WARNING|ERROR)' "$work/openscad.txt")"
  fi
  admesh "$work/cut.stl" >"$work/cut-admesh.txt" 2>&1 || fail "admesh cannot read OpenSCAD's result"
  cutVolume="$(sed -n 's/.*Volume *: *\([-0-9.]*\).*/\1/p' "$work/cut-admesh.txt" | head -n 1)"
  demoVolume="$(sed -n 's/.*Volume *: *\([-0-9.]*\).*/\1/p' "$work/demo-$layout-admesh.txt" | head -n 1)"
  python3 -c "import sys; sys.exit(not 0 < float(sys.argv[1]) < float(sys.argv[2]))" "$cutVolume" "$demoVolume" ||
    fail "openscad's difference holds $cutVolume mm^3, the $layout model $demoVolume mm^3"
  echo "openscad ($layout): difference with a cube computed, volume $demoVolume -> $cutVolume"
done
