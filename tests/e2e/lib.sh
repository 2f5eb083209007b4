# Shared helpers for the end-to-end tests: a private tmux server with one
# detached 80x25 session, bounded waits on the pane's text, and cleanup.
#
#   source "$(dirname "$0")/lib.sh"
#   e2e_init keys            # skips (ctest's skip status) when tmux is missing
#   e2e_start "command"      # runs in $E2E_WORK
#   e2e_wait_for 'regex' 5 || e2e_fail "what was expected"

# ctest counts a test that ends with this status as skipped, not passed.
E2E_SKIP=77
e2e_skip() {
  echo "SKIP: $*"
  exit $E2E_SKIP
}

e2e_init() {
  if ! command -v tmux >/dev/null 2>&1; then
    e2e_skip "tmux is not installed"
  fi
  E2E_BIN=${QUEN_BIN_DIR:-}
  if [ -z "$E2E_BIN" ]; then
    echo "FAIL: QUEN_BIN_DIR is not set" >&2
    exit 1
  fi
  E2E_SOCK="quen-e2e-$1-$$"
  E2E_WORK=$(mktemp -d "${TMPDIR:-/tmp}/quen-e2e-$1-XXXXXX")
  trap e2e_cleanup EXIT
}

e2e_cleanup() {
  tmux -L "$E2E_SOCK" kill-server >/dev/null 2>&1 || true
  [ -n "${E2E_WORK:-}" ] && rm -rf "$E2E_WORK"
}

e2e_tmux() { tmux -L "$E2E_SOCK" -f /dev/null "$@"; }

# A new server on the same socket, once the old one has gone: a server still
# exiting when the next new-session connects fails it ("server exited
# unexpectedly").
# Takes new-session's options and command; a first -u (UTF-8) goes to tmux.
e2e_new_server() {
  local utf=
  if [ "${1:-}" = -u ]; then
    utf=-u
    shift
  fi
  e2e_tmux kill-server >/dev/null 2>&1 || true
  local i=0
  while [ $i -lt 20 ]; do
    e2e_tmux $utf new-session -d "$@" 2>/dev/null && return 0
    sleep 0.2
    i=$((i + 1))
  done
  e2e_tmux $utf new-session -d "$@"
}

# Starts the command (a shell text) in a fresh 80x25 session on a new server.
e2e_start() {
  e2e_new_server -x 80 -y 25 -c "$E2E_WORK" "$1"
}

# One more 80x25 session, named $1, in the directory $2, running the shell
# text $3, beside those of the server (which it starts when there is none).
e2e_session() {
  e2e_tmux new-session -d -s "$1" -x 80 -y 25 -c "$2" "$3"
}

e2e_keys() { e2e_tmux send-keys "$@"; }

e2e_screen() { e2e_tmux capture-pane -p; }

# For scripts that run several named sessions side by side (e2e_session):
# keys, the screen, the pane's program, a wait for a line, a wait for the end.
s_keys() { local s=$1; shift; e2e_tmux send-keys -t "$s" "$@"; }
s_screen() { e2e_tmux capture-pane -p -t "$1" 2>/dev/null; }
s_pid() { e2e_tmux display-message -p -t "$1" '#{pane_pid}' 2>/dev/null; }
s_wait() {  # session, regex, seconds
  local i=0 limit=$(( $3 * 10 ))
  while [ $i -lt $limit ]; do
    s_screen "$1" | grep -Eq -- "$2" && return 0
    sleep 0.1
    i=$((i + 1))
  done
  return 1
}
s_gone() {  # session, seconds: waits until its program has ended
  local i=0 limit=$(( $2 * 10 ))
  while [ $i -lt $limit ]; do
    e2e_tmux has-session -t "$1" 2>/dev/null || return 0
    sleep 0.1
    i=$((i + 1))
  done
  return 1
}

# Waits (at most $2 seconds, default 5) until the pane shows a line matching
# the extended regex $1.
e2e_wait_for() {
  local limit=$(( ${2:-5} * 10 )) i=0
  while [ $i -lt $limit ]; do
    e2e_screen 2>/dev/null | grep -Eq -- "$1" && return 0
    sleep 0.1
    i=$((i + 1))
  done
  return 1
}

# Waits (at most $2 seconds, default 5) until the file $1 exists.
e2e_wait_file() {
  local limit=$(( ${2:-5} * 10 )) i=0
  while [ $i -lt $limit ]; do
    [ -s "$1" ] && return 0
    sleep 0.1
    i=$((i + 1))
  done
  return 1
}

# CPU ticks (user + system) the process has used so far.
e2e_cpu_ticks() {
  local rest
  rest=$(sed 's/^.*) //' "/proc/$1/stat") || return 1
  set -- $rest
  echo $(( ${12} + ${13} ))
}

e2e_fail() {
  echo "FAIL: $*" >&2
  echo "--- screen ---" >&2
  e2e_screen >&2 2>/dev/null || true
  exit 1
}
