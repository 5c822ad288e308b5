#!/usr/bin/env bash
# The medium benchmark board at 200 DPI must give exactly the STL and PNG
# bytes recorded in bench/medium-200dpi.sha256: optimisations change no output.
set -euo pipefail
cd "$(dirname "$0")/../.."
[ -f build/build.ninja ] || cmake --preset default >/dev/null
cmake --build --preset default >/dev/null
bench/checksums.sh --check bench/medium-200dpi.sha256
