#!/usr/bin/env bash
# Output guard: runs the tool with -keep-png on a benchmark board (default: the
# medium board with its outline at 200 DPI) and prints the SHA-256 of the input
# files and of the STL and both PNG files, in sha256sum's format. With --check
# FILE it compares them with FILE instead and fails on any difference.
#
#   bench/checksums.sh                       # print
#   bench/checksums.sh > bench/medium-200dpi.sha256
#   bench/checksums.sh --check bench/medium-200dpi.sha256
#
# The input hashes come first, so a changed generator is told apart from a
# changed tool.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
tool=$root/build/ferrocastanide
board=medium
dpi=200
check=

usage() {
  echo "usage: $0 [--tool PATH] [--board NAME] [--dpi N] [--check FILE]" >&2
  exit 2
}

while [ $# -gt 0 ]; do
  case $1 in
    --tool) tool=${2:?}; shift 2 ;;
    --board) board=${2:?}; shift 2 ;;
    --dpi) dpi=${2:?}; shift 2 ;;
    --check) check=$(cd "$(dirname "${2:?}")" && pwd)/$(basename "$2"); shift 2 ;;
    -h|--help) usage ;;
    *) usage ;;
  esac
done

if [ ! -x "$tool" ]; then
  echo "$0: $tool is not an executable; build the tool first" >&2
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Fresh inputs from the generator, so the hashes never depend on stale files.
python3 "$here/generate_boards.py" -q -o "$work" "$board"

paste=$board-paste.gtp
outline=$board-outline.gko
if ! (cd "$work" && "$tool" -keep-png -dpi="$dpi" "$paste" "$outline" >tool.log 2>&1); then
  echo "$0: the tool failed:" >&2
  cat "$work/tool.log" >&2
  exit 1
fi

files=("$paste" "$outline" "$board-paste.stl" "$board-paste.png" "$board-paste_outline.png")
cd "$work"
if [ -n "$check" ]; then
  sha256sum --check --strict "$check"
else
  sha256sum "${files[@]}"
fi
