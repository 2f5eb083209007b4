#!/usr/bin/env bash
# Set up, check the formatting and the static analysis, build with the
# sanitizers and run the whole test suite.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
scripts/setup.sh

build=build-test
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DQUEN_SANITIZE=ON -DQUEN_BENCH=OFF >/dev/null
scripts/check-format.sh
cmake --build "$build" -j "$(nproc)"
scripts/check-tidy.sh "$build"

export ASAN_OPTIONS=detect_leaks=0:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# Short runs of the fuzz targets (skipped with a message where clang is
# missing), before the suite so that its summary closes the output.
tests/fuzz/run.sh --ci -b "$here/build-fuzz-ci"

cd "$build"
ctest --output-on-failure -j "$(nproc)" --no-tests=error
