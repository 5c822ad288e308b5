#!/usr/bin/env bash
# Renders one Gerber file with ferrocastanide (-keep-png) and with gerbv at the
# same DPI, then measures how the two rasters match with gerbv_compare.
#
#   tools/compare_with_gerbv.sh [--check] [--keep] [--reference=FILE] [limits]
#                               <gerber-file> [dpi]
#
# Prints one line: the file, then gerbv_compare's figures. Exit status 0, or
# with --check 1 when the thresholds are missed (a mismatch farther than one
# pixel from the other image's paint beyond 0.2 % of the painted union, or both
# IoU < 0.98 and |mean edge displacement| > 0.25 px, against gerbv's raster
# rendered at several times the DPI and sampled at this tool's pixel centres);
# 2 when a renderer or the comparison could not run. --keep leaves the work
# directory (both PNGs, a mismatch picture diff.png, gerbv's log) and names it.
# --reference=FILE has gerbv render FILE instead (a stand-in holding the same
# image in a form gerbv draws right). The limits --min-iou=, --max-displacement=,
# --far-band= and --max-far-share= go to gerbv_compare.
# The build directory is $FERRO_BUILD_DIR, by default build/ in the repo.
set -uo pipefail

repo="$(cd "$(dirname "$0")/.." && pwd)"
build="${FERRO_BUILD_DIR:-$repo/build}"
check=()
keep=0
args=()
limits=()
stand_in=""
for arg in "$@"; do
  case "$arg" in
    --check) check=(--check) ;;
    --keep) keep=1 ;;
    --reference=*) stand_in="${arg#--reference=}" ;;
    --min-iou=*|--max-displacement=*|--far-band=*|--max-far-share=*) limits+=("$arg") ;;
    -h|--help) sed -n '2,20p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) args+=("$arg") ;;
  esac
done
if [ "${#args[@]}" -lt 1 ] || [ "${#args[@]}" -gt 2 ]; then
  echo "usage: $0 [--check] [--keep] <gerber-file> [dpi]" >&2
  exit 2
fi
input="${args[0]}"
dpi="${args[1]:-1000}"
label="$(basename "$input")"

fail() {
  echo "$label ERROR $*"
  exit 2
}
[ -r "$input" ] || fail "cannot read $input"
[ -z "$stand_in" ] || [ -r "$stand_in" ] || fail "cannot read $stand_in"
[ -x "$build/ferrocastanide" ] || fail "no $build/ferrocastanide (build first)"
[ -x "$build/gerbv_compare" ] || fail "no $build/gerbv_compare (build first)"
command -v gerbv >/dev/null || fail "gerbv is not installed"

work="$(mktemp -d)"
if [ "$keep" -eq 0 ]; then
  trap 'rm -rf "$work"' EXIT
fi
name="$(basename "$input")"
# The tool refuses a layer that declares another function (an outline) as the
# paste layer; the attribute does not change the image, so this tool renders
# a copy without it.
sed -E 's/%TF\.FileFunction[^%]*%//g; s/G04 #@! TF\.FileFunction[^*]*\*//g' "$input" >"$work/$name"
stem="${name%.*}"

# This tool: the raster is saved beside its input as <stem>.png.
if ! "$build/ferrocastanide" -keep-png "-dpi=$dpi" "$work/$name" >"$work/ferrocastanide.log" 2>&1; then
  fail "ferrocastanide failed: $(tail -n 1 "$work/ferrocastanide.log")"
fi
[ -s "$work/$stem.png" ] || fail "ferrocastanide wrote no $stem.png"

# gerbv keeps at most about 100 parameters per macro primitive and renders a
# layer with a longer outline macro as nothing, and it rounds flashed
# rectangles to an even number of pixels: give it a copy with those flashes
# drawn as regions of the same vertices instead.
reference="$work/$name"
note=""
if [ -n "$stand_in" ]; then
  reference="$work/reference.$name"
  cp "$stand_in" "$reference"
  note=" (reference: $(basename "$(dirname "$stand_in")")/$(basename "$stand_in"))"
fi
gerbv -x png -D 10 -B 0 "$reference" -o "$work/probe.png" >"$work/gerbv.log" 2>&1 || fail "gerbv failed (probe)"
unstorable=0
grep -q "more than gerbv is able to store" "$work/gerbv.log" && unstorable=1
if python3 "$repo/tools/outline_macros_as_regions.py" --rectangles "$reference" "$work/regions.$name"; then
  reference="$work/regions.$name"
  note="$note (reference: rectangle flashes and outline macros drawn as regions)"
elif [ "$unstorable" -eq 1 ]; then
  note=" (reference unreliable: gerbv cannot store a macro's parameters)"
fi

# gerbv's border is a percentage of its image's size, and that size leaves out
# the rotation of macro primitives (a rotated pad at the edge is cut off), and
# with -B 0 it cuts off what touches the frame. So measure the image at a low
# resolution first, then choose the border that gives at least 10 mm (and 16
# pixels) on every side at the real resolution.
gerbv -x png -D 100 -B 0 "$reference" -o "$work/probe.png" >>"$work/gerbv.log" 2>&1 ||
  fail "gerbv failed (probe)"
read -r pw ph < <("$build/gerbv_compare" --size "$work/probe.png") || fail "unreadable gerbv probe"
border="$(awk -v w="$pw" -v h="$ph" -v d="$dpi" 'BEGIN {
  m = (w < h ? w : h) * d / 100; if (m < 1) m = 1
  want = 10 / 25.4 * d; if (want < 16) want = 16
  b = 200 * want / m; if (b < 1) b = 1; if (b > 2000) b = 2000
  printf "%.3f", b }')"
# gerbv rounds flashed rectangles and line widths to whole pixels: render it
# at K times the DPI and let gerbv_compare sample each of this tool's pixels at
# its centre. K is 8, less where the image would pass 450 million pixels or
# cairo's 32767-pixel side, and at least 2.
oversample="$(awk -v w="$pw" -v h="$ph" -v d="$dpi" -v b="$border" 'BEGIN {
  W = w * d / 100 * (1 + 2 * b / 100); H = h * d / 100 * (1 + 2 * b / 100)
  k = 8
  while (k > 2 && (k * k * W * H > 4.5e8 || k * (W > H ? W : H) > 32000)) k--
  printf "%d", k }')"
gerbv -x png -D "$((dpi * oversample))" -B "$border" --background=#000000 --foreground=#ffffffff \
  "$reference" -o "$work/gerbv.png" >>"$work/gerbv.log" 2>&1 || fail "gerbv failed"
[ -s "$work/gerbv.png" ] || fail "gerbv wrote no PNG"

diff=()
[ "$keep" -eq 1 ] && diff=("--diff=$work/diff.png")
result="$("$build/gerbv_compare" "${check[@]}" "${limits[@]}" "${diff[@]}" "--label=$label" \
  "--oversample=$oversample" "$work/gerbv.png" "$work/$stem.png")"
status=$?
echo "$result oversample=$oversample$note"
[ "$keep" -eq 1 ] && echo "work directory: $work"
exit "$status"
