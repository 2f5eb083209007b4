# Crash recovery and one editor to a directory, in a real terminal (tmux at
# 80x25) with real kills:
# - kill -9 at random moments of editing sessions over a text far larger
#   than memory: the next start gets back exactly the text of the last
#   quiet moment (two seconds without a key) before the kill;
# - a second editor beside a live one refuses and changes nothing, and the
#   texts survive quit and exit in either order.
set -u
source "$(dirname "$0")/lib.sh"
e2e_init crash

bin="$E2E_BIN/quen"
[ -x "$bin" ] || { echo "FAIL: $bin is missing" >&2; exit 1; }
failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }

# Sessions of their own on the one tmux server, so that rounds run side by side.
s_cmd() { s_keys "$1" C-c; sleep 0.1; s_keys "$1" -l "$2"; sleep 0.05; s_keys "$1" Enter; sleep 0.2; }

# 3,000 lines of 70 characters: about 210 blocks, five times what memory holds.
text="$E2E_WORK/text.txt"
for i in $(seq 1 3000); do
  printf 'line %05d of the text, long enough to fill the blocks at a steady pace\n' "$i"
done >"$text"

# One edit, as keys for session $1 (one key every $2 seconds) and as the
# same change to the expected text $3. Goto, then open a line and type, or
# delete the line, or exchange its first character.
edit_keys() {
  local s=$1 gap=$2 op=$3 line=$4 word=$5 k
  s_keys "$s" g; sleep "$gap"
  s_keys "$s" -l "$line"; sleep "$gap"
  s_keys "$s" Enter; sleep "$gap"
  case $op in
    open)
      s_keys "$s" C-m; sleep "$gap"
      for k in $(echo "$word" | fold -w1); do s_keys "$s" -l "$k"; sleep "$gap"; done
      s_keys "$s" C-e ;;
    delete) s_keys "$s" C-z ;;
    exchange) s_keys "$s" x; sleep "$gap"; s_keys "$s" -l "${word:0:1}" ;;
  esac
}
edit_expect() {
  local file=$1 op=$2 line=$3 word=$4
  case $op in
    open) sed -i "${line}a\\$word" "$file" ;;
    delete) sed -i "${line}d" "$file" ;;
    exchange) sed -i "${line}s/^./${word:0:1}/" "$file" ;;
  esac
}

# One round: a fresh directory with the text loaded, 1 to 3 edits each
# followed by a pause, then a last edit typed slowly and killed half-way.
# The next start must hold the text as it was after the pauses.
round() {
  local worker=$1 n=$2 dir="$E2E_WORK/w$1-$2" s="w$1r$2"
  mkdir -p "$dir"
  cp "$text" "$dir/text.txt"
  cp "$text" "$dir/want.txt"
  e2e_session "$s" "$dir" "exec '$bin' text.txt"
  s_wait "$s" '^line 00001' 10 || { fail "round $s: the editor did not start"; return; }
  local kept=$(( RANDOM % 3 + 1 )) i op line word lines
  local ops=(open delete exchange)
  for i in $(seq 1 "$kept"); do
    op=${ops[$(( RANDOM % 3 ))]}
    lines=$(wc -l <"$dir/want.txt")
    line=$(( RANDOM % (lines - 1) + 1 ))
    word="w${worker}r${n}e${i}"
    edit_keys "$s" 0.02 "$op" "$line" "$word"
    edit_expect "$dir/want.txt" "$op" "$line" "$word"
    sleep 2.7  # a quiet moment
  done
  # Then edits all over the text without a pause, so that blocks of the
  # kept moment are written over, killed at a random moment: all of them
  # are lost, the moment must come back whole.
  local pid delay
  pid=$(s_pid "$s")
  # Under two seconds of typing: keys typed on for longer are kept as well.
  delay=$(( RANDOM % 1900 + 50 ))
  ( sleep "$(( delay / 1000 )).$(printf '%03d' $(( delay % 1000 )))"; kill -9 "$pid" 2>/dev/null ) &
  local killer=$!
  for i in $(seq 1 60); do
    edit_keys "$s" 0.01 delete $(( (i * 47) % 2900 + 1 )) x 2>/dev/null || break
  done
  wait "$killer"
  s_gone "$s" 5 || { fail "round $s: kill -9 did not end the editor"; return; }

  e2e_session "$s" "$dir" "'$bin'; echo \$? > rc.txt; sleep 30"
  s_wait "$s" 'Text recovered after a crash\.' 10 ||
    { fail "round $s (kill after ${delay} ms): no recovery"; s_screen "$s" >&2; return; }
  s_keys "$s" C-e; sleep 0.2
  s_wait "$s" 'text\.txt' 3 || fail "round $s: the file name did not come back"
  s_cmd "$s" "name got.txt"
  s_cmd "$s" "save"
  s_cmd "$s" "exit"
  local t=0
  while [ ! -s "$dir/rc.txt" ] && [ $t -lt 100 ]; do sleep 0.1; t=$((t + 1)); done
  # The file's LF line ends (a text recovered after a crash has LF).
  if ! cmp -s "$dir/got.txt" "$dir/want.txt"; then
    fail "round $s (kill after ${delay} ms, $kept edits kept): the text differs"
    diff <(tr -d '\r' <"$dir/got.txt") "$dir/want.txt" | head -5 >&2
  fi
  [ "$(cat "$dir/rc.txt" 2>/dev/null)" = 0 ] || fail "round $s: exit status $(cat "$dir/rc.txt" 2>/dev/null)"
  for f in @@DATA@@.TMP @@DATA@@.RCV; do
    [ -e "$dir/$f" ] && fail "round $s: $f left after exit"
  done
  e2e_tmux kill-session -t "$s" 2>/dev/null
}

worker() {
  RANDOM=$(( $1 * 7919 + ${QUEN_CRASH_SEED:-1} ))
  local n
  for n in 1 2 3 4 5 6; do round "$1" "$n"; done
}

# --- 36 kills: six workers of six rounds side by side ---
for w in 1 2 3 4 5 6; do worker "$w" 2>"$E2E_WORK/worker$w.err" & done
wait
for w in 1 2 3 4 5 6; do
  if [ -s "$E2E_WORK/worker$w.err" ]; then cat "$E2E_WORK/worker$w.err" >&2; failed=1; fi
done
echo "crash: 36 kills -9 (seed ${QUEN_CRASH_SEED:-1})"

# --- a second editor beside a live one ---
dir="$E2E_WORK/two"
mkdir -p "$dir"
printf 'first\n' >"$dir/a.txt"
e2e_session one "$dir" "'$bin' a.txt; echo \$? > one.rc; sleep 60"
s_wait one '^first' 10 || fail "the first editor did not start"
s_keys one C-n; s_keys one -l "typed by one "; sleep 0.2
s_cmd one "wrap"  # a command: the text is kept for a crash now
sums() { (cd "$dir" && for f in trace @@DATA@@.TMP @@DATA@@.RCV a.txt; do
  [ -e "$f" ] && md5sum "$f" || echo "no $f"; done) }
before=$(sums)
e2e_session two "$dir" "'$bin' a.txt; echo \$? > two.rc; sleep 60"
t=0
while [ ! -s "$dir/two.rc" ] && [ $t -lt 50 ]; do sleep 0.1; t=$((t + 1)); done
[ "$(cat "$dir/two.rc" 2>/dev/null)" = 1 ] || fail "a second editor beside a live one did not end with status 1"
s_screen two | grep -q 'another editor is using the work file @@DATA@@\.TMP' ||
  fail "the second editor did not say why: $(s_screen two | head -3)"
[ "$(sums)" = "$before" ] || fail "the second editor changed the directory's files"
e2e_tmux kill-session -t two
# The first goes on, then quits; the next start resumes its text and exits.
s_keys one Escape; sleep 0.3
s_cmd one "quit"
t=0
while [ ! -s "$dir/one.rc" ] && [ $t -lt 50 ]; do sleep 0.1; t=$((t + 1)); done
[ "$(cat "$dir/one.rc" 2>/dev/null)" = 0 ] || fail "quit did not end the first editor"
[ -e "$dir/@@DATA@@.RCV" ] && fail "quit left the recovery file"
rm -f "$dir/two.rc"
e2e_session two "$dir" "'$bin'; echo \$? > two.rc; sleep 60"
s_wait two '^typed by one first' 10 || fail "the next start did not resume the first editor's text"
s_cmd two "resave"
s_cmd two "exit"
t=0
while [ ! -s "$dir/two.rc" ] && [ $t -lt 50 ]; do sleep 0.1; t=$((t + 1)); done
[ "$(cat "$dir/two.rc" 2>/dev/null)" = 0 ] || fail "the second editor did not end"
[ "$(tr -d '\r' <"$dir/a.txt")" = "typed by one first" ] || fail "a.txt holds: $(cat "$dir/a.txt")"
for f in @@DATA@@.TMP @@DATA@@.RCV; do [ -e "$dir/$f" ] && fail "$f left after exit"; done

e2e_tmux kill-session -t one 2>/dev/null
e2e_tmux kill-session -t two 2>/dev/null

# The other order: the first saves and exits while the second is refused;
# then the second edits a text of its own. Both texts stay.
dir="$E2E_WORK/order"
mkdir -p "$dir"
printf 'alpha\n' >"$dir/a.txt"
printf 'beta\n' >"$dir/b.txt"
e2e_session one "$dir" "'$bin' a.txt; echo \$? > one.rc; sleep 60"
s_wait one '^alpha' 10 || fail "the first editor did not start"
s_keys one C-n; s_keys one -l "1 "; sleep 0.2
e2e_session two "$dir" "'$bin' b.txt; echo \$? > two.rc; sleep 60"
t=0
while [ ! -s "$dir/two.rc" ] && [ $t -lt 50 ]; do sleep 0.1; t=$((t + 1)); done
[ "$(cat "$dir/two.rc" 2>/dev/null)" = 1 ] || fail "a second editor beside a live one did not end with status 1"
e2e_tmux kill-session -t two
s_keys one Escape; sleep 0.3
s_cmd one "rx"
t=0
while [ ! -s "$dir/one.rc" ] && [ $t -lt 50 ]; do sleep 0.1; t=$((t + 1)); done
[ "$(cat "$dir/one.rc" 2>/dev/null)" = 0 ] || fail "rx did not end the first editor"
rm -f "$dir/two.rc"
e2e_session two "$dir" "'$bin' b.txt; echo \$? > two.rc; sleep 60"
s_wait two '^beta' 10 || fail "the second editor did not start once the first had ended"
s_keys two C-n; s_keys two -l "2 "; sleep 0.2
s_keys two Escape; sleep 0.3
s_cmd two "rx"
t=0
while [ ! -s "$dir/two.rc" ] && [ $t -lt 50 ]; do sleep 0.1; t=$((t + 1)); done
[ "$(cat "$dir/two.rc" 2>/dev/null)" = 0 ] || fail "rx did not end the second editor"
[ "$(tr -d '\r' <"$dir/a.txt")" = "1 alpha" ] || fail "a.txt holds: $(cat "$dir/a.txt")"
[ "$(tr -d '\r' <"$dir/b.txt")" = "2 beta" ] || fail "b.txt holds: $(cat "$dir/b.txt")"
for f in @@DATA@@.TMP @@DATA@@.RCV; do [ -e "$dir/$f" ] && fail "$f left after rx"; done
e2e_tmux kill-session -t one 2>/dev/null
e2e_tmux kill-session -t two 2>/dev/null

if [ $failed -ne 0 ]; then exit 1; fi
echo "PASS: crash recovery and one editor to a directory"
