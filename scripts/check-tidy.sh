#!/usr/bin/env bash
# Runs clang-tidy (checks in .clang-tidy) over the program's own code with the
# build's real flags (compile_commands.json). Fails on any finding.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-test}
files=$(git ls-files -co --exclude-standard -- 'driver/*.cpp' 'commands/*.cpp' 'editor/*.cpp' \
        'screen/*.cpp' 'system/*.cpp' 'buffer/*.cpp' 'tracing/*.cpp' 'platform/*.cpp')
[ -n "$files" ] || exit 0
# shellcheck disable=SC2086
printf '%s\n' $files | xargs -P "${QUEN_JOBS:-$(nproc)}" -n 4 clang-tidy -p "$build" --quiet --warnings-as-errors='*' 2>/dev/null
