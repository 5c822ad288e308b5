#!/usr/bin/env bash
# Compares this tool's raster of every Gerber fixture in tests/fixtures with
# gerbv's at 1000 DPI and prints one line of figures per file.
# Informational for now: it exits 0 whatever the figures. With
# GERBV_COMPARE_CHECK=1 each comparison uses --check and any miss fails the run.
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

check=()
[ "${GERBV_COMPARE_CHECK:-0}" = 1 ] && check=(--check)
failed=0
declare -A seen=()  # the same file copied into several fixture directories runs once
while IFS= read -r file; do
  sum="$(cksum <"$file")"
  [ -n "${seen[$sum]:-}" ] && continue
  seen[$sum]=1
  tools/compare_with_gerbv.sh "${check[@]}" "$file" 1000 || failed=1
done < <(find tests/fixtures -type f \( -iname '*.gbr' -o -iname '*.gtp' -o -iname '*.gbp' \
           -o -iname '*.gm1' -o -iname '*.gko' -o -iname '*.gtl' -o -iname '*.gbl' \
           -o -iname '*.gto' -o -iname '*.gbo' -o -iname '*.gml' -o -iname '*.ger' \
           -o -iname '*.pho' -o -iname '*.art' \) | LC_ALL=C sort)

if [ "${#check[@]}" -gt 0 ]; then
  exit "$failed"
fi
exit 0
