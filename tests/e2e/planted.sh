# Files planted in the editor's directory before it starts, in a real
# terminal (tmux at 80x25). Under the name "trace": a symbolic link to a
# file elsewhere, a dangling link, a FIFO with and without a reader. The
# editor runs on without trace output and nothing reached through the name
# changes; a plain file there is replaced by the trace as before. Then a
# damaged work file (the fuzz finding of tests/fuzz/corpus/bufinit): the
# start refuses it and leaves it as it was.
set -u
source "$(dirname "$0")/lib.sh"
e2e_init planted

bin="$E2E_BIN/quen"
[ -x "$bin" ] || { echo "FAIL: $bin is missing" >&2; exit 1; }
corpus="$(cd "$(dirname "$0")/../fuzz/corpus/bufinit" && pwd)"
failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }

# Starts the editor in directory $1, waits for its prompt, ends it with exit
# and checks its status.
# The trace file is made only when there is something to trace: a switch
# (the third argument, "++main" unless given) makes the start write one.
run_and_exit() {
  local dir=$1 what=$2 args=${3-++main}
  cat >"$dir/pane.sh" <<SCRIPT
sh -c 'echo \$\$ > quen.pid; exec "$bin" $args'; echo \$? > rc.txt
sleep 120
SCRIPT
  e2e_new_server -x 80 -y 25 -c "$dir" "sh pane.sh"
  if ! e2e_wait_for 'edit: *$' 10; then
    fail "$what: the editor did not start"
    e2e_screen >&2
  else
    e2e_keys C-c; sleep 0.1; e2e_keys -l "exit"; e2e_keys Enter
    if ! e2e_wait_file "$dir/rc.txt" 10; then
      fail "$what: the editor did not end on exit"
    elif [ "$(cat "$dir/rc.txt")" != 0 ]; then
      fail "$what: status $(cat "$dir/rc.txt")"
    fi
  fi
  e2e_tmux kill-server >/dev/null 2>&1
  # An editor stuck in an open outlives its terminal: that one only.
  if [ ! -e "$dir/rc.txt" ] && [ -s "$dir/quen.pid" ]; then
    local pid
    pid=$(cat "$dir/quen.pid")
    tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | grep -qF "$bin" && kill -9 "$pid"
  fi
  return 0
}

mkdir "$E2E_WORK/outside"
printf 'precious\n' >"$E2E_WORK/outside/precious.txt"

# --- a symbolic link to a file outside ---
mkdir "$E2E_WORK/link"
ln -s "$E2E_WORK/outside/precious.txt" "$E2E_WORK/link/trace"
run_and_exit "$E2E_WORK/link" "a link under the name trace"
[ "$(cat "$E2E_WORK/outside/precious.txt")" = precious ] ||
  fail "the file the link points to was written: $(od -An -c "$E2E_WORK/outside/precious.txt" | head -3)"
[ -L "$E2E_WORK/link/trace" ] || fail "the link was replaced"

# --- a dangling link: its target must not be created ---
mkdir "$E2E_WORK/dangling"
ln -s "$E2E_WORK/outside/made-through-the-link" "$E2E_WORK/dangling/trace"
run_and_exit "$E2E_WORK/dangling" "a dangling link under the name trace"
[ -e "$E2E_WORK/outside/made-through-the-link" ] && fail "a file was created through the dangling link"

# --- a FIFO without a reader: no wait for one ---
mkdir "$E2E_WORK/fifo"
mkfifo "$E2E_WORK/fifo/trace"
run_and_exit "$E2E_WORK/fifo" "a FIFO under the name trace"

# --- a FIFO with a reader: it gets nothing ---
mkdir "$E2E_WORK/reader"
mkfifo "$E2E_WORK/reader/trace"
cat "$E2E_WORK/reader/trace" >"$E2E_WORK/reader/got.txt" &
reader=$!
run_and_exit "$E2E_WORK/reader" "a FIFO with a reader under the name trace"
i=0
while kill -0 "$reader" 2>/dev/null && [ $i -lt 20 ]; do sleep 0.1; i=$((i + 1)); done
# The reader ends when the refused writer closes its end; if the editor never
# opened it, this script's own open ends it.
if kill -0 "$reader" 2>/dev/null; then
  : >"$E2E_WORK/reader/trace"
  wait "$reader" 2>/dev/null
fi
[ -s "$E2E_WORK/reader/got.txt" ] && fail "the FIFO's reader got: $(head -c 80 "$E2E_WORK/reader/got.txt")"

# --- a plain file: replaced by the trace as before ---
mkdir "$E2E_WORK/plain"
printf 'an old trace\n' >"$E2E_WORK/plain/trace"
run_and_exit "$E2E_WORK/plain" "an old trace file"
head -1 "$E2E_WORK/plain/trace" | grep -q '^Wendal support routines version 1\.5$' ||
  fail "the old trace was not replaced: $(head -c 80 "$E2E_WORK/plain/trace")"

# --- a start with nothing to trace leaves an old trace as it was ---
mkdir "$E2E_WORK/untouched"
printf 'an old trace\n' >"$E2E_WORK/untouched/trace"
run_and_exit "$E2E_WORK/untouched" "a plain start beside an old trace" ""
[ "$(cat "$E2E_WORK/untouched/trace")" = "an old trace" ] ||
  fail "a plain start changed the old trace: $(head -c 80 "$E2E_WORK/untouched/trace")"

# --- a damaged work file: refused, and left as it was ---
for input in unlinked-empty-block fuzz-unused-table-entry; do
  dir="$E2E_WORK/garbled-$input"
  mkdir "$dir"
  cp "$corpus/$input" "$dir/@@DATA@@.TMP"
  cat >"$dir/pane.sh" <<SCRIPT
"$bin"; echo \$? > rc.txt
sleep 120
SCRIPT
  e2e_new_server -x 80 -y 25 -c "$dir" "sh pane.sh"
  if e2e_wait_for 'Previous work file garbled\.' 10; then
    e2e_keys Space
    if ! e2e_wait_file "$dir/rc.txt" 10; then
      fail "$input: the editor did not end after the message"
    elif [ "$(cat "$dir/rc.txt")" != 1 ]; then
      fail "$input: status $(cat "$dir/rc.txt")"
    fi
  else
    fail "$input: the damaged work file was not refused"
    e2e_screen >&2
  fi
  cmp -s "$corpus/$input" "$dir/@@DATA@@.TMP" || fail "$input: the work file was changed"
  e2e_tmux kill-server >/dev/null 2>&1
done

[ $failed = 0 ] || exit 1
echo "planted: all checks passed"
