# Crashes and special files that once stuck or aged the text, in a real
# terminal (tmux at 80x25) with real kills, a real FIFO and real hang-ups:
# - kill -9 at random moments soon after a start (and during its load):
#   the next start never stops at the work file left behind;
# - kill -9 right after a resave reached the disk: the next start never
#   gives back the text from before the save without saying so;
# - keys typed one a second reach the recovery file without a pause;
# - extract onto a FIFO is refused at once, and the editor goes on;
# - a hang-up while change asks its question leaves the change undone.
set -u
source "$(dirname "$0")/lib.sh"
e2e_init crashstart

bin="$E2E_BIN/quen"
[ -x "$bin" ] || { echo "FAIL: $bin is missing" >&2; exit 1; }
failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }

s_cmd() { s_keys "$1" C-c; sleep 0.1; s_keys "$1" -l "$2"; sleep 0.05; s_keys "$1" Enter; sleep 0.2; }
# The editor's pid, written by the pane's shell before it execs the editor.
pane() { printf "sh -c 'echo \$\$ > quen.pid; exec %q %s'; " "$bin" "$1"; }
gone() {  # pid: waits until it has ended
  local i=0
  while kill -0 "$1" 2>/dev/null && [ $i -lt 50 ]; do sleep 0.1; i=$((i + 1)); done
  ! kill -0 "$1" 2>/dev/null
}
ms_sleep() { sleep "$(( $1 / 1000 )).$(printf '%03d' $(( $1 % 1000 )))"; }

# The server lives as long as one session does: one that outlives the rounds.
e2e_session keeper "$E2E_WORK" "sleep 900"

text="$E2E_WORK/text.txt"
for i in $(seq 1 3000); do printf 'line %05d of a text that takes a moment to load\n' "$i"; done >"$text"

# After a crash: a start that must go on (never "garbled"): a fresh one, or
# the text recovered; then exit ends it with status 0 and no files left.
expect_clean_start() {  # session, dir, what
  local s=$1 dir=$2 what=$3
  rm -f "$dir/rc.txt"
  e2e_session "$s" "$dir" "$(pane '') echo \$? > rc.txt; sleep 30"
  sleep 1.5
  if s_screen "$s" | grep -q 'garbled' || [ -s "$dir/rc.txt" ]; then
    fail "$what: the next start did not go on: $(s_screen "$s" | grep -v '^$' | head -2 | tr '\n' '|')"
    e2e_tmux kill-session -t "$s" 2>/dev/null
    return
  fi
  s_keys "$s" Escape; sleep 0.2
  s_cmd "$s" "exit"
  s_keys "$s" y
  local t=0
  while [ ! -s "$dir/rc.txt" ] && [ $t -lt 50 ]; do sleep 0.1; t=$((t + 1)); done
  [ "$(cat "$dir/rc.txt" 2>/dev/null)" = 0 ] || fail "$what: exit status $(cat "$dir/rc.txt" 2>/dev/null)"
  for f in @@DATA@@.TMP @@DATA@@.RCV; do [ -e "$dir/$f" ] && fail "$what: $f left after exit"; done
  e2e_tmux kill-session -t "$s" 2>/dev/null
}

# --- 1: kill -9 within two seconds of a start, the load included ---
early() {
  local w=$1 n dir s delay pid
  RANDOM=$(( w * 104729 + ${QUEN_CRASH_SEED:-1} ))
  for n in 1 2 3 4 5; do
    dir="$E2E_WORK/early$w-$n"; s="e$w$n"
    mkdir -p "$dir"; cp "$text" "$dir/text.txt"
    delay=$(( RANDOM % 1950 + 50 ))
    e2e_session "$s" "$dir" "$(pane text.txt) sleep 30"
    local t=0
    while [ ! -s "$dir/quen.pid" ] && [ $t -lt 100 ]; do sleep 0.01; t=$((t + 1)); done
    pid=$(cat "$dir/quen.pid")
    ms_sleep "$delay"
    # Some keys as well, so that the text has changed when the kill comes.
    s_keys "$s" C-n; s_keys "$s" -l "typed "
    kill -9 "$pid" 2>/dev/null
    gone "$pid" || fail "early $w/$n: kill -9 did not end the editor"
    e2e_tmux kill-session -t "$s" 2>/dev/null
    expect_clean_start "$s" "$dir" "kill after ${delay} ms (round $w/$n)"
  done
}
for w in 1 2 3 4; do early "$w" 2>"$E2E_WORK/early$w.err" & done
wait
for w in 1 2 3 4; do
  if [ -s "$E2E_WORK/early$w.err" ]; then cat "$E2E_WORK/early$w.err" >&2; failed=1; fi
done
echo "crashstart: 20 kills -9 within 2 s of a start (seed ${QUEN_CRASH_SEED:-1})"

# --- 3: kill -9 as soon as a resave has reached the disk ---
after_save() {
  local w=$1 n dir s pid
  for n in 1 2 3 4 5; do
    dir="$E2E_WORK/save$w-$n"; s="v$w$n"
    mkdir -p "$dir"; cp "$text" "$dir/text.txt"
    e2e_session "$s" "$dir" "$(pane text.txt) sleep 30"
    s_wait "$s" '^line 00001' 10 || { fail "save $w/$n: no start"; continue; }
    pid=$(cat "$dir/quen.pid")
    s_keys "$s" C-n; s_keys "$s" -l "saved $w $n "; s_keys "$s" Escape
    sleep 2.5  # the change is kept for a crash
    touch "$dir/marker"; sleep 0.01
    # One more, saved at once: the moment kept is older than the save.
    s_keys "$s" C-n; s_keys "$s" -l "late "; s_keys "$s" Escape
    s_cmd "$s" "resave"
    # The moment the new file is in place, and not a moment later.
    local spins=0
    until [ "$dir/text.txt" -nt "$dir/marker" ] || [ $spins -gt 200000 ]; do spins=$((spins + 1)); done
    kill -9 "$pid" 2>/dev/null
    gone "$pid" || fail "save $w/$n: kill -9 did not end the editor"
    e2e_tmux kill-session -t "$s" 2>/dev/null
    head -1 "$dir/text.txt" | grep -q "saved $w $n .*late\|late.*saved $w $n" ||
      { fail "save $w/$n: the resave did not reach the file: $(head -1 "$dir/text.txt")"; continue; }
    e2e_session "$s" "$dir" "$(pane '') sleep 30"
    sleep 2
    local screen; screen=$(s_screen "$s")
    if echo "$screen" | grep -q 'Text recovered after a crash\.'; then
      # A silent recovery must give back the saved text, never the older one.
      s_keys "$s" Escape; sleep 0.3
      s_screen "$s" | sed -n 2p | grep -q "late" ||
        fail "save $w/$n: a text older than the saved file came back without a word"
    elif echo "$screen" | grep -q 'Text recovered; the file is newer\.'; then
      :
    elif echo "$screen" | grep -q 'garbled'; then
      fail "save $w/$n: the start said garbled"
    fi
    e2e_tmux kill-session -t "$s" 2>/dev/null
  done
}
for w in 1 2 3 4; do after_save "$w" 2>"$E2E_WORK/save$w.err" & done
wait
for w in 1 2 3 4; do
  if [ -s "$E2E_WORK/save$w.err" ]; then cat "$E2E_WORK/save$w.err" >&2; failed=1; fi
done
echo "crashstart: 20 kills -9 right after a resave reached the disk"

# --- 2: keys one a second never pause for two seconds, yet are kept ---
dir="$E2E_WORK/slow"; mkdir -p "$dir"; cp "$text" "$dir/text.txt"
e2e_session slow "$dir" "$(pane text.txt) sleep 30"
s_wait slow '^line 00001' 10 || fail "slow: no start"
pid=$(cat "$dir/quen.pid")
s_keys slow C-n
for k in a b c d e f g h; do s_keys slow -l "$k"; sleep 1; done
kill -9 "$pid"
gone "$pid" || fail "slow: kill -9 did not end the editor"
e2e_tmux kill-session -t slow 2>/dev/null
e2e_session slow "$dir" "$(pane '') sleep 30"
s_wait slow 'Text recovered after a crash' 10 || fail "slow: nothing was recovered"
s_keys slow Escape; sleep 0.3
s_wait slow '^abcde' 3 || fail "slow: keys typed 8 s on without a pause were not kept: $(s_screen slow | sed -n 2p)"
e2e_tmux kill-session -t slow 2>/dev/null

# --- 4: extract onto a FIFO is refused at once ---
dir="$E2E_WORK/fifo"; mkdir -p "$dir"; cp "$text" "$dir/text.txt"
mkfifo "$dir/pipe"
e2e_session fifo "$dir" "$(pane text.txt) echo \$? > rc.txt; sleep 30"
s_wait fifo '^line 00001' 10 || fail "fifo: no start"
s_cmd fifo "extract pipe 1 1"
s_wait fifo 'Can not write file\.' 3 || fail "extract onto a FIFO was not refused at once"
s_keys fifo Escape; sleep 0.2
s_cmd fifo "exit"
t=0
while [ ! -s "$dir/rc.txt" ] && [ $t -lt 50 ]; do sleep 0.1; t=$((t + 1)); done
[ "$(cat "$dir/rc.txt" 2>/dev/null)" = 0 ] || fail "fifo: the editor did not go on to its exit"
[ -p "$dir/pipe" ] || fail "fifo: the FIFO was replaced"
e2e_tmux kill-session -t fifo 2>/dev/null

# --- 6: a hang-up during change's question answers no ---
dir="$E2E_WORK/hup"; mkdir -p "$dir"
printf 'one abc two\n' >"$dir/h.txt"
e2e_session hup "$dir" "$(pane h.txt) sleep 30"
s_wait hup '^one abc two' 10 || fail "hup: no start"
pid=$(cat "$dir/quen.pid")
s_keys hup C-n; s_keys hup -l "kept "; s_keys hup Escape; sleep 0.2
s_cmd hup "change"
s_keys hup -l "abc"; s_keys hup Enter; sleep 0.2
s_keys hup -l "XYZ"; s_keys hup Enter
s_wait hup 'yes, no, all, exit\?' 5 || fail "hup: change did not ask"
s_wait hup 'XYZ' 2 || fail "hup: the change was not on show"
kill -HUP "$pid"
gone "$pid" || fail "hup: the editor outlived the hang-up"
e2e_tmux kill-session -t hup 2>/dev/null
e2e_session hup "$dir" "$(pane '') sleep 30"
s_wait hup 'kept one' 10 || fail "hup: the text did not come back: $(s_screen hup | head -3 | tr '\n' '|')"
s_screen hup | grep -q 'XYZ' && fail "hup: the change left open by the hang-up was kept"
s_screen hup | grep -q '^kept one abc two' || fail "hup: the text came back changed"
e2e_tmux kill-session -t hup 2>/dev/null

exit "$failed"
