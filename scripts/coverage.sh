#!/usr/bin/env bash
# Line and branch coverage of the program's code, per folder, by gcov (it
# comes with gcc): builds in its own directory with gcov's counters and no
# sanitizers, runs the unit and scenario tests there (the tmux end-to-end
# tests and the package check drive the binaries from outside and are left
# to the test build), then sums gcov's figures of each source file by folder.
#
#   scripts/coverage.sh [BUILD_DIR]        (default: build-cov)
#
# Fails only when the build or a test fails: the figures are reported, not
# enforced. QUEN_JOBS sets the parallel jobs (default: the processors).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
build=${1:-build-cov}
jobs=${QUEN_JOBS:-$(nproc)}
layers="driver commands editor buffer system screen tracing platform"

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DQUEN_COVERAGE=ON -DQUEN_SANITIZE=OFF \
  -DQUEN_BENCH=OFF -DQUEN_STATIC=OFF >/dev/null
cmake --build "$build" -j "$jobs"
build=$(cd "$build" && pwd)
# The counts of this run only.
find "$build" -name '*.gcda' -delete
(cd "$build" && ctest -j "$jobs" --output-on-failure --no-tests=error -E '^(e2e_.*|package|layers)$')

# gcov over the layers' own objects (a test's copy of an inline function is
# not the program's).
notes=()
for layer in $layers; do
  for note in "$build/CMakeFiles/quen_$layer.dir/$layer"/*.gcno; do
    [ -e "$note" ] && notes+=("$note")
  done
done
if [ ${#notes[@]} -eq 0 ]; then
  echo "coverage: no gcov notes in $build" >&2
  exit 1
fi

# gcov's JSON (on standard output: no files written), cut to what is used:
# each line's branches, count and number, and after the lines of a source
# file its name. A line counts as run, and a branch as taken, when it was
# in any object: a header's inline code is compiled into several objects,
# and the program keeps one copy of each function. Files outside the layers'
# folders (the system's headers, the tests) are left out, and so are the
# branches by which an exception leaves a call: every call has one, and the
# recovery point's own tests take those that matter.
(cd "$build" && gcov -b -c -j -t "${notes[@]}" 2>/dev/null) |
  grep -oE '"branches": \[[^]]*\], "count": [0-9]+, "line_number": [0-9]+|"file": "[^"]*"' |
  awk -v root="$here/" -v layers="$layers" '
  BEGIN { n = split(layers, order, " "); for (i = 1; i <= n; i++) known[order[i]] = 1 }
  /^"branches"/ { pending[++np] = $0; next }
  {
    file = $0; sub(/^"file": "/, "", file); sub(/"$/, "", file)
    if (index(file, root) == 1) file = substr(file, length(root) + 1)
    split(file, part, "/")
    dir = (part[1] in known) && part[3] == "" ? part[1] : ""
    for (i = 1; dir != "" && i <= np; i++) line_of(pending[i])
    np = 0
  }
  function line_of(text,    at, key, count, k, nb, arc, b, bkey) {
    at = text; sub(/.*"line_number": /, "", at)
    key = file SUBSEP at
    count = text; sub(/.*\], "count": /, "", count); sub(/,.*/, "", count)
    if (!(key in ran)) { ran[key] = 0; ldir[key] = dir }
    if (count + 0 > 0) ran[key] = 1
    nb = split(text, arc, "}")
    for (k = 1; k < nb; k++) {
      if (arc[k] !~ /"throw": false/) continue
      b = arc[k]; sub(/.*"count": /, "", b); sub(/,.*/, "", b)
      bkey = key SUBSEP k
      if (!(bkey in taken)) { taken[bkey] = 0; bdir[bkey] = dir }
      if (b + 0 > 0) taken[bkey] = 1
    }
  }
  function pct(a, b) { return b ? sprintf("%5.1f %%", 100 * a / b) : "    -  " }
  END {
    for (k in ran) { lt[ldir[k]]++; lr[ldir[k]] += ran[k] }
    for (k in taken) { bt[bdir[k]]++; br[bdir[k]] += taken[k] }
    printf "%-10s %8s %13s %9s %13s\n", "folder", "lines", "(run/all)", "branches", "(taken/all)"
    for (i = 1; i <= n; i++) {
      d = order[i]; LT += lt[d]; LR += lr[d]; BT += bt[d]; BR += br[d]
      printf "%-10s %8s %13s %9s %13s\n", d "/", pct(lr[d], lt[d]), (lr[d] + 0) "/" (lt[d] + 0),
        pct(br[d], bt[d]), (br[d] + 0) "/" (bt[d] + 0)
    }
    printf "%-10s %8s %13s %9s %13s\n", "all", pct(LR, LT), LR "/" LT, pct(BR, BT), BR "/" BT
  }' | tee "$build/coverage.txt"
