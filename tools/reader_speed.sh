#!/usr/bin/env bash
# Measures the Gerber reader on a generated 50 MB file of ordinary data blocks
# (X/Y coordinates with D01, D02 and D03): builds the tests and runs the one
# that generates, reads and checks the file, and prints the time it took.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset default >/dev/null
cmake --build --preset default -j8 --target unit_tests >/dev/null
for run in 1 2 3; do
  ./build/unit_tests --gtest_also_run_disabled_tests --gtest_filter='ReadGerberSpeed.*' |
    grep '^read '
done
