#!/usr/bin/env bash
# The data flows one way: a file under src/ includes headers of its own folder
# and of the folders before it in this order, never of a later stage.
set -euo pipefail
cd "$(dirname "$0")/../.."

order=(gerber raster sets stencil mesh pipeline output cli)
declare -A rank
for i in "${!order[@]}"; do rank[${order[$i]}]=$i; done

status=0
for dir in src/*/; do
  folder=$(basename "$dir")
  if [ -z "${rank[$folder]+x}" ]; then
    echo "include-flow: src/$folder is not in the stage order" >&2
    status=1
    continue
  fi
  while IFS=: read -r file line include; do
    target=${include%%/*}
    if [ -z "${rank[$target]+x}" ]; then
      echo "include-flow: $file:$line includes \"$include\" of no known stage" >&2
      status=1
    elif [ "${rank[$target]}" -gt "${rank[$folder]}" ]; then
      echo "include-flow: $file:$line ($folder) includes \"$include\" of the later stage $target" >&2
      status=1
    fi
  done < <(grep -Hn '^#include "' "$dir"*.h "$dir"*.cpp 2>/dev/null | sed -E 's/^([^:]*):([0-9]+):#include "([^"]*)".*/\1:\2:\3/')
done
[ "$status" -eq 0 ] && echo "include-flow: every include follows the flow"
exit "$status"
