#!/usr/bin/env bash
# Set up, check the formatting and the layers' includes, build with the sanitizers, run the static
# analysis, short fuzz runs, the coverage figures and the whole test suite.
#
# One line per stage with its time (and a progress line every 30 s while a
# long one runs); what a stage prints goes to its log in
# build-test/logs/ and is shown only when the stage fails. ctest's summary
# closes the output. The status is 1 when any stage failed. QUEN_JOBS sets
# the parallel jobs (default: the number of processors).
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
scripts/setup.sh test || exit 1

build=build-test
logs="$build/logs"
mkdir -p "$logs"
export QUEN_JOBS=${QUEN_JOBS:-$(nproc)}
failed=0

# While a stage runs, a line every 30 s with its time so far and, for the
# suite, how many tests ctest has done.
beat_s=30
heartbeat() {
  local log=$1 start=$2 done nap
  # Its sleep goes with it, so that nothing outlives the stage.
  trap 'kill $nap 2>/dev/null; exit 0' TERM
  while :; do
    sleep "$beat_s" &
    nap=$!
    wait $nap
    done=$(grep -Eo '^ *[0-9]+/[0-9]+ Test' "$log" 2>/dev/null | tail -n 1 | awk '{print $1}')
    printf '\n  ... %4d s%s' $((SECONDS - start)) "${done:+, $done tests}"
  done
}

# stage NAME LOG COMMAND...: runs the command into the log, says how it went.
stage() {
  local name=$1 log=$2 start=$SECONDS status=0
  shift 2
  printf '%-10s ' "$name"
  heartbeat "$log" "$start" &
  local beat=$!
  "$@" >"$log" 2>&1 || status=$?
  kill "$beat" 2>/dev/null
  wait "$beat" 2>/dev/null
  local took=$((SECONDS - start))
  # After progress lines the outcome gets a line of its own.
  [ $took -lt "$beat_s" ] || printf '\n%-10s ' "$name"
  if [ $status -ne 0 ]; then
    printf 'FAIL %4d s   (log: %s)\n' "$took" "$log"
    detail "$log"
    failed=1
  elif grep -q 'fuzz runs skipped' "$log"; then
    printf 'skipped      (no clang++)\n'
  else
    printf 'ok   %4d s\n' "$took"
  fi
  return $status
}

# A failed stage's output, but for the suite's passing tests and its summary
# (which closes the output anyway).
detail() {
  sed '/tests passed, /,$d' "$1" |
    grep -Ev '^ *(Start +[0-9]+:|[0-9]+/[0-9]+ Test +#[0-9]+: .* Passed)' | sed 's/^/  | /'
}

build_all() {
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DQUEN_SANITIZE=ON -DQUEN_BENCH=OFF &&
    cmake --build "$build" -j "$QUEN_JOBS"
}

export ASAN_OPTIONS=detect_leaks=0:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

stage format "$logs/format.log" scripts/check-format.sh
stage layers "$logs/layers.log" scripts/check-layers.sh
if ! stage build "$logs/build.log" build_all; then
  echo "the build failed: nothing to analyse or test" >&2
  exit 1
fi
stage analysis "$logs/analysis.log" scripts/check-tidy.sh "$build"
# Before the suite, so that its summary closes the output.
stage "fuzz runs" "$logs/fuzz.log" tests/fuzz/run.sh --ci -b "$here/build-fuzz-ci"
# Line and branch coverage per folder, in a build of its own: it fails on a
# failed build or test only, and its figures are shown, not enforced.
if stage coverage "$logs/coverage.log" scripts/coverage.sh "$here/build-cov"; then
  sed 's/^/  /' build-cov/coverage.txt
fi

suite() { (cd "$build" && ctest --output-on-failure -j "$QUEN_JOBS" --no-tests=error); }
stage suite "$logs/suite.log" suite
# ctest's closing summary, from its count of passed tests on.
echo
sed -n '/tests passed, /,$p' "$logs/suite.log"
# ctest ends its last line without a line end when tests failed.
[ -z "$(tail -c 1 "$logs/suite.log")" ] || echo
exit $failed
