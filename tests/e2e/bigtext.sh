# A text of 150,000 lines with CR LF ends in a real terminal (tmux at 80x25):
# go-to past 16-bit line numbers shows the line, then a real kill -9 after a
# quiet moment brings the changed text back with its CR LF ends, and a real
# hang-up writes the rescue file, both byte for byte.
set -u
source "$(dirname "$0")/lib.sh"
e2e_init bigtext

bin="$E2E_BIN/quen"
[ -x "$bin" ] || { echo "FAIL: $bin is missing" >&2; exit 1; }
failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }

s_cmd() { s_keys "$1" C-c; sleep 0.1; s_keys "$1" -l "$2"; sleep 0.05; s_keys "$1" Enter; sleep 0.3; }
wait_file() {  # path, seconds: until it exists and stops growing
  local i=0 limit=$(( $2 * 10 )) last=-1 now
  while [ $i -lt $limit ]; do
    now=$(stat -c %s "$1" 2>/dev/null || echo -1)
    [ "$now" -gt 0 ] && [ "$now" = "$last" ] && return 0
    last=$now
    sleep 0.2
    i=$((i + 2))
  done
  return 1
}

text="$E2E_WORK/big.txt"
awk 'BEGIN { for (i = 1; i <= 150000; i++) printf "line %06d of a text past sixteen-bit line numbers\r\n", i }' >"$text"
want="$E2E_WORK/want.txt"
# The change: line 140,000's first character exchanged for Z (the CR stays).
awk 'NR == 140000 { sub(/^./, "Z") } { print }' "$text" >"$want"

# Go-to line 140,000 and exchange its first character.
edit() {
  local s=$1
  s_keys "$s" g; sleep 0.1
  s_keys "$s" -l 140000; sleep 0.1
  s_keys "$s" Enter
  s_wait "$s" '^line: 140000 column: ' 5 || fail "$s: the status row does not show line 140000: $(s_screen "$s" | head -1)"
  s_wait "$s" '^line 140000 of a text' 5 || fail "$s: line 140000 is not on the screen"
  s_keys "$s" x; sleep 0.1
  s_keys "$s" -l Z; sleep 0.2
  s_wait "$s" '^Zine 140000 of a text' 5 || fail "$s: the exchange does not show"
}

# --- kill -9 after a quiet moment, then the recovery ---
dir="$E2E_WORK/kill"
mkdir "$dir"
cp "$text" "$dir/big.txt"
e2e_session k "$dir" "exec '$bin' big.txt"
s_wait k '^line 000001 of a text' 20 || { s_screen k >&2; fail "kill: the editor did not start"; }
edit k
sleep 3  # a quiet moment: the text is kept for a crash
pid=$(s_pid k)
kill -9 "$pid"
s_gone k 5 || fail "kill: kill -9 did not end the editor"
e2e_session k "$dir" "'$bin'; echo \$? > rc.txt; sleep 60"
s_wait k 'Text recovered after a crash\.' 20 || { s_screen k >&2; fail "kill: no recovery"; }
s_keys k C-e; sleep 0.2
s_cmd k "name got.txt"
s_cmd k "save"
wait_file "$dir/got.txt" 30 || fail "kill: got.txt was not written"
s_cmd k "exit"
t=0
while [ ! -s "$dir/rc.txt" ] && [ $t -lt 100 ]; do sleep 0.1; t=$((t + 1)); done
# Saved with the text's own CR LF ends, byte for byte.
cmp -s "$dir/got.txt" "$want" ||
  fail "kill: the recovered text differs: $(cmp "$dir/got.txt" "$want" 2>&1 | head -1)"
e2e_tmux kill-session -t k 2>/dev/null

# --- a hang-up: the text too long for the resume goes to the rescue file ---
dir="$E2E_WORK/hup"
mkdir "$dir"
cp "$text" "$dir/big.txt"
e2e_session h "$dir" "exec '$bin' big.txt"
s_wait h '^line 000001 of a text' 20 || fail "hup: the editor did not start"
edit h
pid=$(s_pid h)
kill -HUP "$pid"
s_gone h 30 || fail "hup: the hang-up did not end the editor"
[ -e "$dir/big.txt.save" ] || fail "hup: no rescue file: $(ls "$dir")"
cmp -s "$dir/big.txt.save" "$want" || fail "hup: the rescue file differs"
cmp -s "$dir/big.txt" "$text" || fail "hup: the file itself changed"

[ $failed = 0 ] && echo "PASS: bigtext"
exit $failed
