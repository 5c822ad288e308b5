#!/usr/bin/env bash
# Every benchmark board and fixture under a few address-space limits: the same
# model as without a limit, or a fatal line; never a different model or a
# signal (tools/memory_limit_check.sh). About a minute.
set -euo pipefail
cd "$(dirname "$0")/../.."

# Reuse the build of the test workflow when there is one.
[ -f build/build.ninja ] || cmake --preset default >/dev/null
cmake --build --preset default -j8 >/dev/null
tools/memory_limit_check.sh
