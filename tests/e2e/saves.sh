# A resave of the 30 MB text (30,000 lines of 1,000 characters), killed with
# SIGKILL at 20 points spread over the write, in a real terminal (tmux): the
# file is always either the old text or the new one, byte for byte, and the
# next start gets back the text the editor had, edits and all.
#
# The old text has bare line feeds and the editor writes CR LF, so every
# line differs between the two and any mixture shows. The new text is what a
# resave that is left alone writes; the duration of that resave places the
# kills at 1/21 .. 20/21 of it.
set -u
source "$(dirname "$0")/lib.sh"
e2e_init saves

bin="$E2E_BIN/quen"
[ -x "$bin" ] || { echo "FAIL: $bin is missing" >&2; exit 1; }

awk 'BEGIN { w = "lorem ipsum dolor sit amet consectetur adipiscing elit sed do eiusmod tempor "
  while (length(w) < 1100) w = w w
  for (i = 1; i <= 30000; i++) print substr(sprintf("%05d %s", i, w), 1, 1000) }' \
  >"$E2E_WORK/old.txt"

now() { date +%s.%N; }

# Each editor runs in a session of its own; one that stays keeps the server
# up while the killed ones go.
e2e_session stay "$E2E_WORK" "sleep 3600"
keys() { e2e_tmux send-keys -t "$session" "$@"; }
wait_for() {
  local limit=$(($2 * 10)) i=0
  while [ $i -lt $limit ]; do
    e2e_tmux capture-pane -p -t "$session" 2>/dev/null | grep -Eq -- "$1" && return 0
    sleep 0.1
    i=$((i + 1))
  done
  return 1
}
fail() {
  echo "FAIL: $*" >&2
  e2e_tmux capture-pane -p -t "$session" >&2 2>/dev/null
  exit 1
}

# Waits (at most 10 s) until process $1 has ended: gone, or a zombie that
# the terminal has not yet collected.
gone() {
  local i=0 state
  while [ $i -lt 1000 ]; do
    state=$(sed 's/^.*) //' "/proc/$1/stat" 2>/dev/null | cut -c1)
    [ -z "$state" ] || [ "$state" = Z ] && return 0
    sleep 0.01
    i=$((i + 1))
  done
  return 1
}

# Starts the editor on a fresh copy of the old text in directory $1 and waits
# until it takes keys; sets session and pid.
start_on_copy() {
  mkdir "$1"
  cp "$E2E_WORK/old.txt" "$1/big.txt"
  session=$(basename "$1")
  e2e_session "$session" "$1" "exec '$bin' big.txt"
  pid=$(e2e_tmux display-message -p -t "$session" '#{pane_pid}')
  # Line 1 is longer than the edit line: the editor says so and waits.
  wait_for 'line truncated' 30 || fail "the editor did not load the text"
  keys Space
  wait_for 'edit: *$' 10 || fail "no edit mode after the load"
  # An edit that only the editor has: line 2 begins with a Z. The pause
  # after it is a quiet moment, which keeps it for a crash.
  keys g; keys -l 2; keys Enter
  wait_for 'line: 2 .*line truncated' 10 || fail "the goto did not reach line 2"
  keys Space
  wait_for 'edit: *$' 10 || fail "no edit mode on line 2"
  keys x; keys -l Z
  wait_for '^Z0002' 10 || fail "the edit did not show"
  sleep 2.6
}

# Types the resave command; its Enter goes last.
resave_now() {
  keys C-c
  wait_for 'command: *$' 5 || fail "no command line"
  keys -l resave
  wait_for 'command: resave' 5 || fail "the command was not typed"
  keys Enter
}

# What the next start in the directory $1 must give back after the kill at
# point $2: the text as it stood before the resave (the edit of line 2 was
# kept at the quiet moment before it), whatever became of big.txt.
check_next_start() {
  local dir=$1 k=$2
  session=next$k
  e2e_session "$session" "$dir" "'$bin'; echo \$? > rc.txt; sleep 60"
  # A resave that went through leaves the edited text on the disk, and its
  # next start is a fresh one; otherwise the next start recovers it.
  if ! wait_for 'line truncated' 10; then
    if cmp -s "$dir/big.txt" "$E2E_WORK/new.txt"; then
      e2e_tmux kill-session -t "$session" 2>/dev/null
      return
    fi
    echo "FAIL: kill $k: the next start did not show the text" >&2
    e2e_tmux capture-pane -p -t "$session" >&2
    ls -la "$dir" >&2
    failed=1
    return
  fi
  # Line 1 is longer than the edit line: the editor says so (twice on the
  # way to the window) before it tells of the recovery.
  # A kill after the new file took its place but before the save could say
  # so gives back the edited text too, and says that the file is newer.
  local said='Text recovered after a crash'
  cmp -s "$dir/big.txt" "$E2E_WORK/new.txt" && said='Text recovered; the file is newer'
  local n=0
  while [ $n -lt 4 ] && ! wait_for "$said" 1; do keys Space; n=$((n + 1)); done
  wait_for "$said" 10 ||
    { echo "FAIL: kill $k: the next start did not recover the text" >&2; e2e_tmux capture-pane -p -t "$session" >&2; failed=1; return; }
  keys Space
  wait_for 'big\.txt' 5 || { echo "FAIL: kill $k: the file name did not come back" >&2; failed=1; }
  keys C-c; keys -l "name got.txt"; keys Enter
  keys C-c; keys -l "save"; keys Enter
  local i=0
  while [ $i -lt 300 ] && ! e2e_tmux capture-pane -p -t "$session" | grep -q 'got\.txt'; do
    sleep 0.1; i=$((i + 1)); done
  wait_for 'edit: *$|Wrote [0-9,]+ lines? to ' 30
  keys C-c; keys -l "exit"; keys Enter
  i=0
  while [ ! -s "$dir/rc.txt" ] && [ $i -lt 300 ]; do sleep 0.1; i=$((i + 1)); done
  if ! cmp -s "$dir/got.txt" "$E2E_WORK/new.txt"; then
    echo "FAIL: kill $k: the text the next start got back differs from the one edited" >&2
    failed=1
  fi
  [ "$(cat "$dir/rc.txt" 2>/dev/null)" = 0 ] || { echo "FAIL: kill $k: no clean exit" >&2; failed=1; }
  e2e_tmux kill-session -t "$session" 2>/dev/null
  recovered=$((recovered + 1))
}

# --- one resave left alone: the new text and how long it takes ---
dir="$E2E_WORK/whole"
start_on_copy "$dir"
resave_now
t0=$(now)
temp="$dir/big.txt.quen-$pid.tmp"
# The new file is written under the temporary name and renamed at the end.
i=0
while [ ! -e "$temp" ] && [ $i -lt 3000 ]; do sleep 0.002; i=$((i + 1)); done
[ -e "$temp" ] || fail "the resave wrote no temporary file"
while [ -e "$temp" ] && [ $i -lt 30000 ]; do sleep 0.002; i=$((i + 1)); done
t1=$(now)
wait_for 'edit: *$|Wrote [0-9,]+ lines? to ' 30 || fail "the resave did not end"
cp "$dir/big.txt" "$E2E_WORK/new.txt"
cmp -s "$E2E_WORK/new.txt" "$E2E_WORK/old.txt" && fail "the resave wrote the old text"
[ "$(wc -l <"$E2E_WORK/new.txt")" = 30000 ] || fail "the resave did not write 30000 lines"
ls "$dir" | grep -q '\.quen-' && fail "the resave left a temporary file"
keys C-c
keys -l exit
keys Enter
gone "$pid" || fail "the editor did not end on exit"
duration=$(echo "$t1 - $t0" | bc -l)
echo "one resave of the 30 MB text: ${duration}s"
rm -rf "$dir"

# --- the kills ---
failed=0
olds=0 news=0 mid_write=0 recovered=0
for k in $(seq 1 20); do
  dir="$E2E_WORK/kill$k"
  start_on_copy "$dir"
  delay=$(echo "$duration * $k / 21" | bc -l)
  resave_now
  sleep "$delay"
  kill -9 "$pid"
  gone "$pid" || fail "the editor outlived SIGKILL"
  ls "$dir" | grep -q '\.quen-' && mid_write=$((mid_write + 1))
  if cmp -s "$dir/big.txt" "$E2E_WORK/old.txt"; then
    olds=$((olds + 1))
  elif cmp -s "$dir/big.txt" "$E2E_WORK/new.txt"; then
    news=$((news + 1))
  else
    echo "FAIL: killed at $k/21 of the resave, big.txt is neither text" \
      "($(stat -c %s "$dir/big.txt") bytes)" >&2
    failed=1
  fi
  check_next_start "$dir" "$k"
  rm -rf "$dir"
done
echo "kills: 20; the old text $olds times, the new text $news times;" \
  "$mid_write while the new file was being written; the edited text back $recovered times"
if [ $mid_write -eq 0 ]; then
  echo "FAIL: no kill came while the new file was being written" >&2
  failed=1
fi
exit $failed
