#!/usr/bin/env bash
# Measures the Gerber reader on hostile inputs (a step and repeat of 1e9 × 1e9
# copies, a region of 10 million vertices, a macro of 100,000 primitives, an
# expression nested 100,000 deep, a 20 MB line, 10,000-digit numbers): runs
# each generating test alone and prints its time and the process's peak memory.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset default >/dev/null
cmake --build --preset default -j8 --target unit_tests >/dev/null
for test in StepAndRepeatOfABillionCopies RegionOfTenMillionVertices \
  MacroOfAHundredThousandPrimitives ExpressionNestedAHundredThousandDeep TwentyMegabyteLine \
  TenThousandDigitNumbers; do
  /usr/bin/time -f '  peak memory %M KB' ./build/unit_tests --gtest_also_run_disabled_tests \
    --gtest_filter="ReadGerberLimits.DISABLED_$test" 2>&1 | grep -E ' MB in |peak memory'
done
