#!/usr/bin/env bash
# Sets up, builds and runs every test: the normal build, then the sanitizer build
# (AddressSanitizer + UndefinedBehaviorSanitizer), then a short run of each fuzz target.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cd "$here"
scripts/setup.sh test
jobs=$(nproc)

cmake --preset default >/dev/null
cmake --build build -j "$jobs"
ctest --preset default

cmake --preset sanitize >/dev/null
cmake --build build-sanitize -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 ctest --preset sanitize

if [[ -x scripts/fuzz-smoke.sh ]]; then
  scripts/fuzz-smoke.sh
fi
