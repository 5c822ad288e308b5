#!/usr/bin/env bash
# The C++ sources must be formatted as .clang-format says and be clean under the
# clang-tidy checks of .clang-tidy; any finding fails the run.
set -euo pipefail
cd "$(dirname "$0")/../.."

sources() {
  find "$@" -type f \( -name '*.cpp' -o -name '*.h' \) | LC_ALL=C sort
}

for tool in clang-format clang-tidy; do
  command -v "$tool" >/dev/null || { echo "format-lint: $tool is not installed" >&2; exit 1; }
done

sources src tests bench fuzz tools | xargs clang-format --dry-run --Werror
echo "clang-format: no findings"

# clang-tidy reads the compile commands of the default build (GCC flags clang may not know, such as -Wno-error=restrict, are passed over).
cmake --preset default >/dev/null
sources src | grep '\.cpp$' |
  xargs -P "${LINT_JOBS:-4}" -n 1 clang-tidy -p build --quiet --extra-arg=-Wno-unknown-warning-option --warnings-as-errors='*' 2>/dev/null
echo "clang-tidy: no findings"
