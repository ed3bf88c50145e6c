#!/usr/bin/env bash
# Sets up, builds and runs every test: the normal build, then the sanitizer build
# (AddressSanitizer + UndefinedBehaviorSanitizer), a compile of everything with clang++,
# the Debian package built and run from a scratch root, then a short run of each fuzz target.
# Compiler warnings are errors here.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cd "$here"
scripts/setup.sh test
jobs=$(nproc)

cmake --preset default -DTALLIX_WERROR=ON >/dev/null
cmake --build build -j "$jobs"
ctest --preset default

cmake --preset sanitize -DTALLIX_WERROR=ON >/dev/null
cmake --build build-sanitize -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 ctest --preset sanitize

# clang++ with warnings as errors: a compile check only (the tests ran above).
cmake --preset clang >/dev/null
cmake --build build-clang -j "$jobs"

scripts/package-check.sh

if [[ -x scripts/fuzz-smoke.sh ]]; then
  scripts/fuzz-smoke.sh
fi
