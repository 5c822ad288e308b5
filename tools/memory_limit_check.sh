#!/usr/bin/env bash
# Runs every benchmark board (with its outline) and every Gerber fixture under
# a few address-space limits (prlimit --as) and checks that each run either
# writes the same model, byte for byte, as it does without a limit, or ends
# with exit status 1 and a fatal log line as the last line on standard error:
# never exit 0 with a different model, never a signal. Success is monotonic
# in the limit: a run that fails under a limit above one it passed under is a
# failure too. The benchmark boards run with both mesh layouts.
#
#   tools/memory_limit_check.sh [--tool PATH] [--dpi N] [--limits "100M 2G ..." (ascending)]
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
tool=$root/build/ferrocastanide
dpi=1000
limits="100M 200M 300M 400M 600M 800M 2G"

while [ $# -gt 0 ]; do
  case $1 in
    --tool) tool=${2:?}; shift 2 ;;
    --dpi) dpi=${2:?}; shift 2 ;;
    --limits) limits=${2:?}; shift 2 ;;
    *) echo "usage: $0 [--tool PATH] [--dpi N] [--limits LIST]" >&2; exit 2 ;;
  esac
done
[ -x "$tool" ] || { echo "$0: $tool is not an executable; build the tool first" >&2; exit 1; }
command -v prlimit >/dev/null || { echo "$0: prlimit is not installed" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 "$root/bench/generate_boards.py" -q -o "$work/boards"

bytes() {
  local n=${1%[MG]}
  case $1 in
    *G) echo $((n << 30)) ;;
    *M) echo $((n << 20)) ;;
    *) echo "$1" ;;
  esac
}

failures=0
runs=0
fatal=0
# check NAME MESH PASTE [OUTLINE]
check() {
  local name=$1 mesh=$2 paste=$3 outline=${4:-}
  local dir=$work/run
  rm -rf "$dir"
  mkdir -p "$dir"
  cp "$paste" "$dir/board.gtp"
  local args=("-dpi=$dpi" "-mesh=$mesh" board.gtp)
  local passed=
  if [ -n "$outline" ]; then
    cp "$outline" "$dir/board.gko"
    args+=(board.gko)
  fi
  local reference=none status
  if (cd "$dir" && "$tool" "${args[@]}" >/dev/null 2>"$dir/err"); then
    reference=$(sha256sum "$dir/board.stl" | cut -d' ' -f1)
    rm -f "$dir/board.stl"
  fi
  for limit in $limits; do
    runs=$((runs + 1))
    status=0
    (cd "$dir" && prlimit --as="$(bytes "$limit")" -- "$tool" "${args[@]}" >"$dir/out" 2>"$dir/err") ||
      status=$?
    if [ "$status" -eq 0 ]; then
      passed=$limit
      if [ "$reference" = none ]; then
        echo "FAIL $name under $limit: succeeded, but not without the limit" >&2
        failures=$((failures + 1))
      elif [ "$(sha256sum "$dir/board.stl" | cut -d' ' -f1)" != "$reference" ]; then
        echo "FAIL $name under $limit: exit 0 with a different model" >&2
        failures=$((failures + 1))
      fi
    elif [ "$status" -eq 1 ] &&
      tail -n 1 "$dir/err" | grep -Eq '^[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9:]{8} Error'; then
      fatal=$((fatal + 1))
      if [ -n "$passed" ]; then
        echo "FAIL $name under $limit: refused, but it succeeded under $passed" >&2
        failures=$((failures + 1))
      fi
      if [ -e "$dir/board.stl" ]; then
        echo "FAIL $name under $limit: a fatal run left a model" >&2
        failures=$((failures + 1))
      fi
    else
      echo "FAIL $name under $limit: exit status $status, standard error:" >&2
      tail -n 3 "$dir/err" >&2
      failures=$((failures + 1))
    fi
    rm -f "$dir/board.stl"
  done
}

for board in small medium large panel; do
  for mesh in boxes solid; do
    check "bench $board $mesh" "$mesh" "$work/boards/$board-paste.gtp" \
      "$work/boards/$board-outline.gko"
  done
done
while IFS= read -r -d '' f; do
  check "${f#"$root"/}" boxes "$f"
done < <(find "$root/tests/fixtures" -type f \( -name '*.gbr' -o -name '*.gtp' -o -name '*.gbp' \
  -o -name '*.gko' -o -name '*.gm1' \) -print0 | sort -z)

echo "memory-limit check: $runs runs under limits of $limits at $dpi DPI;" \
  "$fatal ended in a fatal line, $failures failures"
[ "$failures" -eq 0 ]
