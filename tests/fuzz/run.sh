#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs them.
#
#   tests/fuzz/run.sh [-t SECONDS] [-j JOBS] [-b BUILD_DIR] [--ci] [TARGET...]
#
# TARGET is a name such as read_file or keys (default: all). Each target
# runs SECONDS (default 600; 20 with --ci) on its own corpus in
# BUILD_DIR/fuzz/corpus/TARGET, grown from the seeds in tests/fuzz/corpus;
# findings go to BUILD_DIR/fuzz/artifacts/TARGET. With -j, libFuzzer's fork
# mode runs JOBS processes and goes on after a finding (long runs).
#
# Exit status 1 when a target found something. A target listed in
# tests/fuzz/known-open runs with QUEN_FUZZ_AVOID set as listed there, so
# that its reported and not yet mended findings do not hide new ones.
# Without clang++ the runs are skipped with a message.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
secs=600
jobs=0
build="$here/build-fuzz"
ci=0
targets=()
while [ $# -gt 0 ]; do
  case "$1" in
    -t) secs=$2; shift 2 ;;
    -j) jobs=$2; shift 2 ;;
    -b) build=$(realpath -m "$2"); shift 2 ;;
    --ci) ci=1; secs=20; shift ;;
    -h|--help) sed -n '2,15p' "$0"; exit 0 ;;
    *) targets+=("$1"); shift ;;
  esac
done

if ! command -v clang++ >/dev/null 2>&1; then
  echo "fuzz: clang++ not found; fuzz runs skipped"
  exit 0
fi
if [ ${#targets[@]} -eq 0 ]; then
  for f in "$here"/tests/fuzz/fuzz_*.cpp; do
    n=$(basename "$f" .cpp)
    targets+=("${n#fuzz_}")
  done
fi

cmake -S "$here" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DQUEN_FUZZ=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
names=()
for t in "${targets[@]}"; do names+=("fuzz_$t"); done
cmake --build "$build" -j "${QUEN_JOBS:-$(nproc)}" --target "${names[@]}" >/dev/null

# What a target steers around, from tests/fuzz/known-open ("" when nothing).
avoid_for() {
  [ -f "$here/tests/fuzz/known-open" ] || return 0
  awk -F'\t' -v t="$1" '$1 == t { print $2 }' "$here/tests/fuzz/known-open"
}

export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
failed=0
for t in "${targets[@]}"; do
  exe="$build/fuzz/fuzz_$t"
  corpus="$build/fuzz/corpus/$t"
  art="$build/fuzz/artifacts/$t"
  mkdir -p "$corpus" "$art"
  seeds="$here/tests/fuzz/corpus/$t"
  args=(-max_total_time="$secs" -timeout=20 -rss_limit_mb=4096 -print_final_stats=1
        -artifact_prefix="$art/")
  [ -f "$here/tests/fuzz/$t.dict" ] && args+=(-dict="$here/tests/fuzz/$t.dict")
  [ "$jobs" -gt 0 ] && args+=(-fork="$jobs" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1)
  dirs=("$corpus")
  [ -d "$seeds" ] && dirs+=("$seeds")
  log="$build/fuzz/$t.log"
  before=$(find "$art" -type f | wc -l)
  echo "fuzz: $t for ${secs}s"
  status=0
  # The corpus paths are absolute: the targets change directory per input.
  avoid=$(avoid_for "$t")
  [ -n "$avoid" ] && echo "fuzz: $t: steering around known findings: $avoid"
  (cd "$build/fuzz" && QUEN_FUZZ_AVOID="$avoid" "$exe" "${args[@]}" "${dirs[@]}") >"$log" 2>&1 ||
    status=$?
  # The last status line: executions, coverage (cov:) and, in fork mode,
  # the findings counted so far.
  { grep -E "^#[0-9]+(:|[[:space:]]+(DONE|NEW|REDUCE|pulse|INITED))" "$log" | tail -1
    grep -E "stat::number_of_executed_units" "$log" | tail -1; } | sed "s/^/fuzz: $t: /" || true
  after=$(find "$art" -type f | wc -l)
  [ "$after" -gt "$before" ] && echo "fuzz: $t: $((after - before)) new finding(s) in $art"
  if [ "$status" -ne 0 ] || [ "$after" -gt "$before" ] ||
     grep -qE "FINDING|ERROR: (AddressSanitizer|libFuzzer|UndefinedBehavior)|runtime error" "$log"; then
    grep -E "FINDING|SUMMARY|runtime error|Test unit written" "$log" | head -8 |
      sed "s/^/fuzz: $t: /" || true
    echo "fuzz: $t: FAILED (log: $log)"
    failed=1
  fi
done
exit "$failed"
