#!/usr/bin/env bash
# Long runs of the buffer's model test, outside CI: every seed for STEPS
# steps, without injected disk failures, with one kind failing in a step and
# with two, JOBS runs at a time. A Release or RelWithDebInfo build is best;
# the sanitizer build takes several times as long.
#
#   scripts/model-long.sh [-b BUILD_DIR] [-n STEPS] [-j JOBS] [SEED...]
#
# Each run prints its figures (steps, failed steps, suspends refused, the
# largest text); the logs stay in a temporary directory named at the end.
# The status is 1 when any run failed.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build="$here/build"
steps=1000000
jobs=4
while getopts b:n:j: opt; do
  case $opt in
    b) build=$(cd "$OPTARG" && pwd) ;;
    n) steps=$OPTARG ;;
    j) jobs=$OPTARG ;;
    *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))
seeds=("$@")
[ ${#seeds[@]} -gt 0 ] || seeds=(1 2 3 13 16)
bin="$build/tests/test_buffer"
[ -x "$bin" ] || { echo "no $bin: build it first" >&2; exit 2; }

logs=$(mktemp -d /tmp/quen-model.XXXXXX)
run() {  # seed filter
  local log="$logs/$2.$1.log"
  local start=$SECONDS
  if QUEN_MODEL_SEED=$1 QUEN_MODEL_STEPS=$steps "$bin" --gtest_filter="ModelTest.$2" \
    >"$log" 2>&1; then
    echo "ok   $2 $(grep '^seed' "$log") in $((SECONDS - start)) s"
  else
    echo "FAIL $2 seed $1 in $((SECONDS - start)) s: see $log"
    return 1
  fi
}
export -f run
export logs steps bin
status=0
for s in "${seeds[@]}"; do
  for t in RandomEditsMatchTheModel RandomEditsWithDiskFailures RandomEditsWithRepeatedDiskFailures; do
    echo "$s $t"
  done
done | xargs -P "$jobs" -L 1 bash -c 'run "$0" "$1"' || status=1
echo "logs in $logs"
exit $status
