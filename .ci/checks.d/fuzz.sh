#!/usr/bin/env bash
# A short pass of every fuzz target so that regressions show in CI.
set -euo pipefail
cd "$(dirname "$0")/../.."
tools/fuzz.sh "${CI_FUZZ_SECONDS:-20}"
