#!/usr/bin/env bash
# Compares this tool's raster of every Gerber fixture in tests/fixtures (but the
# fuzz regressions, which are no drawings) with gerbv's, rendered at several
# times 1000 DPI and sampled at this tool's pixel centres, and prints one line
# of figures per file. Every file is held to one rule: IoU >= 0.98 or mean edge
# displacement within +-0.25 px, and differing pixels more than 1 px from the
# other image's paint at most 0.2 % of the painted union. With
# GERBV_COMPARE_CHECK=1 (the default here) any miss fails the run;
# GERBV_COMPARE_CHECK=0 only reports.
#
# Where gerbv draws a fixture wrongly, tests/fixtures/gerber/gerbv-equivalent/
# holds a stand-in of the same image that gerbv draws right; gerbv renders
# that one (tests/fixtures/gerber/README.md lists gerbv's errors).
set -uo pipefail
cd "$(dirname "$0")/../.."

# Outside CI (FERRO_CI unset) a missing tool or build skips the check; in CI it fails.
skip() {
  if [ -n "${FERRO_CI:-}" ]; then
    echo "gerbv-compare: $*" >&2
    exit 1
  fi
  echo "gerbv-compare: $*; skipped"
  exit 0
}
command -v gerbv >/dev/null || skip "gerbv is not installed"
if [ ! -x build/ferrocastanide ] || [ ! -x build/gerbv_compare ]; then
  skip "build/ferrocastanide or build/gerbv_compare missing"
fi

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
  line="$(tools/compare_with_gerbv.sh "${args[@]}" "$file" 1000)"
  status=$?
  [ "$status" -ne 0 ] && failed=1
  echo "$line"
done < <(find tests/fixtures -type f -not -path '*/gerbv-equivalent/*' -not -path '*/fuzz-regressions/*' \
           \( -iname '*.gbr' -o -iname '*.gtp' -o -iname '*.gbp' \
           -o -iname '*.gm1' -o -iname '*.gko' -o -iname '*.gtl' -o -iname '*.gbl' \
           -o -iname '*.gto' -o -iname '*.gbo' -o -iname '*.gml' -o -iname '*.ger' \
           -o -iname '*.pho' -o -iname '*.art' \) | LC_ALL=C sort)

if [ "$enforce" -eq 1 ]; then
  exit "$failed"
fi
exit 0
