#!/usr/bin/env bash
# Compares this tool's raster of every Gerber fixture in tests/fixtures (but the
# fuzz regressions, which are no drawings) with
# gerbv's at 1000 DPI and prints one line of figures per file. With
# GERBV_COMPARE_CHECK=1 (the default here) each comparison uses --check and any
# miss fails the run; GERBV_COMPARE_CHECK=0 only reports.
#
# - Where gerbv draws a fixture wrongly, tests/fixtures/gerber/gerbv-equivalent/
#   holds a stand-in of the same image that gerbv draws right; gerbv renders
#   that one.
# - Files listed in INFORMATIONAL are checked by the unit tests instead
#   (against exact areas and extents in FixtureAreas); here they are only
#   reported:
#   custom_pads_test-F_Paste.gtp: gerbv cannot store its 139-vertex FreePoly,
#     and in the stand-in drawn as regions a slit under a pixel wide comes out
#     closed in gerbv's coverage sampling and open at pixel centres;
#   aperture-hole-over-track.gbr: the hole's flat bottom lands one row apart
#     (gerbv's frame is shifted by a fraction of a pixel against this tool's),
#     which leaves three pixels at the ends of that row beyond the 1-pixel band;
#   aperture-zero-diameter.gbr: the plain rules stamp a zero-size circle as one
#     pixel, so its draws are hairlines as in gerbv's picture (its stand-in
#     shows the exact image, without them); one end pixel of gerbv's hairlines
#     differs.
set -uo pipefail
cd "$(dirname "$0")/../.."

if ! command -v gerbv >/dev/null; then
  echo "gerbv-compare: gerbv is not installed; skipped"
  exit 0
fi
if [ ! -x build/ferrocastanide ] || [ ! -x build/gerbv_compare ]; then
  echo "gerbv-compare: build/ferrocastanide or build/gerbv_compare missing; skipped"
  exit 0
fi

INFORMATIONAL=(custom_pads_test-F_Paste.gtp aperture-hole-over-track.gbr aperture-zero-diameter.gbr)

# listed NAME LIST...: whether NAME is one of LIST.
listed() {
  local want="$1" item
  shift
  for item in "$@"; do
    [ "$item" = "$want" ] && return 0
  done
  return 1
}

enforce=1
[ "${GERBV_COMPARE_CHECK:-1}" = 0 ] && enforce=0
failed=0
declare -A seen=()  # the same file copied into several fixture directories runs once
while IFS= read -r file; do
  sum="$(cksum <"$file")"
  [ -n "${seen[$sum]:-}" ] && continue
  seen[$sum]=1
  name="$(basename "$file")"
  args=(--check)
  stand_in="tests/fixtures/gerber/gerbv-equivalent/$name"
  [ -f "$stand_in" ] && args+=("--reference=$stand_in")
  informational=0
  listed "$name" "${INFORMATIONAL[@]}" && informational=1
  line="$(tools/compare_with_gerbv.sh "${args[@]}" "$file" 1000)"
  status=$?
  suffix=""
  if [ "$informational" -eq 1 ]; then
    suffix=" [informational: checked by the unit tests]"
  elif [ "$status" -ne 0 ]; then
    failed=1
  fi
  echo "$line$suffix"
done < <(find tests/fixtures -type f -not -path '*/gerbv-equivalent/*' -not -path '*/fuzz-regressions/*' \
           \( -iname '*.gbr' -o -iname '*.gtp' -o -iname '*.gbp' \
           -o -iname '*.gm1' -o -iname '*.gko' -o -iname '*.gtl' -o -iname '*.gbl' \
           -o -iname '*.gto' -o -iname '*.gbo' -o -iname '*.gml' -o -iname '*.ger' \
           -o -iname '*.pho' -o -iname '*.art' \) | LC_ALL=C sort)

if [ "$enforce" -eq 1 ]; then
  exit "$failed"
fi
exit 0
