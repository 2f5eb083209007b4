#!/usr/bin/env bash
# Set up, build and start the editor: scripts/run.sh [file]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/setup.sh"
cmake -S "$here" -B "$here/build" -DCMAKE_BUILD_TYPE=Release -DQUEN_TESTS=OFF >/dev/null
cmake --build "$here/build" --target quen -j "$(nproc)"
exec "$here/build/quen" "$@"
