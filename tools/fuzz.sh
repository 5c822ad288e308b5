#!/usr/bin/env bash
# Runs every libFuzzer target for the given number of seconds each (default 60).
# Corpora grow under fuzz-corpus/<target> (git-ignored), seeded from the repo's
# Gerber files; crashes land in fuzz-corpus/crashes/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
jobs="${FUZZ_JOBS:-1}"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
mkdir -p fuzz-corpus/crashes
seed_gerber() {
  local dir="$1"
  mkdir -p "$dir"
  local roots=()
  for r in examples tests/fixtures fuzz/seeds; do [ -d "$r" ] && roots+=("$r"); done
  find "${roots[@]}" -type f \( -name '*.gtp' -o -name '*.gbp' -o -name '*.gko' \
       -o -name '*.gm1' -o -name '*.gbr' -o -name '*.gbl' -o -name '*.gtl' \) 2>/dev/null |
    while read -r f; do cp -n "$f" "$dir/" 2>/dev/null || true; done || true
}
status=0
for target in reader pipeline flags numbers; do
  corpus="fuzz-corpus/$target"
  mkdir -p "$corpus"
  case "$target" in
    reader|pipeline) seed_gerber "$corpus" ;;
    flags) printf 'ferrocastanide\0-dpi=300\0board.gtp' >"$corpus/seed1"
           printf 'ferrocastanide\0--keep-png=t\0--\0-x.gtp' >"$corpus/seed2" ;;
    numbers) for s in 1 -1.5e3 0x1.8p1 1_000 inf NaN .5 5. 1e999; do printf '%s' "$s" >"$corpus/n_$s"; done ;;
  esac
  max_len=4096
  [ "$target" = pipeline ] && max_len=16384
  echo "== fuzz_$target for ${seconds}s"
  if ! ./build-fuzz/fuzz_$target "$corpus" -max_total_time="$seconds" -max_len="$max_len" \
        -timeout=20 -rss_limit_mb=3072 -jobs="$jobs" -workers="$jobs" \
        -artifact_prefix=fuzz-corpus/crashes/ -print_final_stats=1 2>&1 | tail -n 12; then
    status=1
  fi
done
exit $status
