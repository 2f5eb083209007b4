#!/usr/bin/env bash
# Installs, through the system's package manager and only where missing,
# what Quen needs:
#
#   scripts/setup.sh run    building and running the editor: the compiler,
#                           CMake and ncurses
#   scripts/setup.sh test   that and the test tools as well (the default):
#                           GoogleTest, Google Benchmark, tmux, the clang tools
#
# Says nothing when all is there; the package manager's output goes to a log
# that is shown only when it fails.
set -euo pipefail

run_set=(g++ cmake make libncurses-dev)
test_set=(pkg-config libgtest-dev libgmock-dev libbenchmark-dev tmux libvterm-dev ncurses-term clang-format
          clang-tidy clang)
case ${1:-test} in
  run) wanted=("${run_set[@]}") ;;
  test) wanted=("${run_set[@]}" "${test_set[@]}") ;;
  *) echo "usage: scripts/setup.sh [run|test]" >&2; exit 2 ;;
esac

need=()
have() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
for pkg in "${wanted[@]}"; do
  have "$pkg" || need+=("$pkg")
done
[ ${#need[@]} -gt 0 ] || exit 0

if ! command -v apt-get >/dev/null; then
  echo "setup: missing packages (${need[*]}) and no apt-get to install them" >&2
  exit 1
fi
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
log=$(mktemp "${TMPDIR:-/tmp}/quen-setup.XXXXXX")
echo "setup: installing ${need[*]}"
if ! { $sudo apt-get update -qq &&
       DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${need[@]}" </dev/null; } \
     >"$log" 2>&1; then
  cat "$log" >&2
  echo "setup: installing failed (the log above is in $log)" >&2
  exit 1
fi
rm -f "$log"
