#!/usr/bin/env bash
# The example board's stencil, read by the tools people load STL files with:
# admesh must read every facet the tool says it wrote, and PrusaSlicer must
# slice the model into G-code. Both run headless; neither needs a display.
set -euo pipefail
cd "$(dirname "$0")/../.."

# Reuse the build of the test workflow when there is one.
[ -f build/build.ninja ] || cmake --preset default >/dev/null
cmake --build --preset default -j8 >/dev/null

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp examples/demo-paste.gtp examples/demo-outline.gko "$work/"

fail() {
  echo "stl-consumers: $*" >&2
  exit 1
}

for tool in admesh prusa-slicer; do
  command -v "$tool" >/dev/null || fail "$tool is not installed"
done

./build/ferrocastanide "$work/demo-paste.gtp" "$work/demo-outline.gko" >"$work/tool.txt" ||
  fail "the tool failed: $(cat "$work/tool.txt")"
stl="$work/demo-paste.stl"
count="$(sed -n 's/^Saving to .* (\([0-9][0-9]*\) triangles)\.\.\.$/\1/p' "$work/tool.txt")"
[ -n "$count" ] || fail "no triangle count in the tool's output"
[ "$count" -gt 0 ] || fail "the example board gave no triangles"

# admesh refuses a file whose size does not match its count field ("has the
# wrong size") and reports the facets it read in its "Number of facets" row.
admesh "$stl" >"$work/admesh.txt" 2>&1 || fail "admesh failed: $(cat "$work/admesh.txt")"
if grep -qi "wrong size" "$work/admesh.txt"; then fail "admesh: $(cat "$work/admesh.txt")"; fi
facets="$(awk '/^Number of facets/ { print $5 }' "$work/admesh.txt")"
[ "$facets" = "$count" ] || fail "admesh read $facets facets, the tool wrote $count"
degenerate="$(awk '/^Degenerate facets/ { print $4 }' "$work/admesh.txt")"
[ "$degenerate" = "0" ] || fail "admesh found $degenerate degenerate facets"
echo "admesh: $facets facets read, as the tool reported; none degenerate"

# PrusaSlicer reads the same number of facets...
prusa-slicer --info "$stl" >"$work/info.txt" 2>&1 || fail "prusa-slicer --info failed: $(cat "$work/info.txt")"
psFacets="$(sed -n 's/^number_of_facets = \([0-9]*\)$/\1/p' "$work/info.txt")"
[ "$psFacets" = "$count" ] || fail "prusa-slicer read $psFacets facets, the tool wrote $count"
echo "prusa-slicer: $psFacets facets read, $(sed -n 's/^number_of_parts = *//p' "$work/info.txt") parts, manifold: $(sed -n 's/^manifold = //p' "$work/info.txt")"

# ...and its command line slices without a display. Layers of 0.1 mm give
# the 0.2 mm stencil sheet two layers and the 2 mm wall twenty.
prusa-slicer --export-gcode --layer-height 0.1 --first-layer-height 0.1 \
  --output "$work/demo.gcode" "$stl" >"$work/slicer.txt" 2>&1 ||
  fail "prusa-slicer failed: $(cat "$work/slicer.txt")"
grep -q "^Slicing result exported" "$work/slicer.txt" ||
  fail "prusa-slicer exported nothing: $(cat "$work/slicer.txt")"
extrusions="$(grep -c '^G1 .*E[0-9.]' "$work/demo.gcode" || true)"
[ "$extrusions" -gt 0 ] || fail "the G-code holds no extrusion"
layers="$(grep -c '^;LAYER_CHANGE' "$work/demo.gcode" || true)"
echo "prusa-slicer: sliced into $layers layers, $extrusions extrusion moves"
