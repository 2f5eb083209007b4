#!/usr/bin/env bash
# Set up, build and start the editor: scripts/run.sh [file]
#
# Installs only what building and running the editor needs, builds a release
# program in build/ with one line said meanwhile (the compiler's output goes
# to build/build.log, shown when the build fails), and starts the editor at
# once, without a word, when no source is newer than the program.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build="$here/build"
bin="$build/quen"
log="$build/build.log"

# Whether a source or build description is newer than the program (the test
# and benchmark code does not go into it).
stale() {
  [ -x "$bin" ] || return 0
  [ -n "$(find "$here" \( -path "$here/build*" -o -path "$here/tests" -o -path "$here/bench" \
            -o -path "$here/.git" \) -prune -o \
            \( -name '*.cpp' -o -name '*.h' -o -name CMakeLists.txt \) -newer "$bin" -print -quit)" ]
}

if stale; then
  "$here/scripts/setup.sh" run
  mkdir -p "$build"
  echo "quen: building (log in build/build.log)..."
  if ! { cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUEN_TESTS=OFF &&
         cmake --build "$build" --target quen -j "$(nproc)"; } >"$log" 2>&1; then
    tail -n 40 "$log" >&2
    echo "quen: the build failed; the whole log is in $log" >&2
    exit 1
  fi
  # A build that had nothing to relink (a touched file, a new configuration)
  # leaves the program older than its sources: it is current all the same.
  touch "$bin"
fi
exec "$bin" "$@"
