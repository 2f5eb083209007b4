# The status row's line and column counters in a real terminal (tmux at
# 80x25): while keys come in a burst they may lag, but once the keys stop
# they show where the cursor is, and the cursor keys (sent in the terminal's
# normal keypad mode, which the editor leaves alone) move as they should.
set -u
source "$(dirname "$0")/lib.sh"
e2e_init counters

bin="$E2E_BIN/quen"
[ -x "$bin" ] || { echo "FAIL: $bin is missing" >&2; exit 1; }

# The text shown on row r (0 to 24) of the pane.
row() { e2e_screen | sed -n "$(($1 + 1))p"; }
# Waits until row 0 shows line $1 and column $2.
counters() {
  e2e_wait_for "^line: $1 +column: $2 " 5 ||
    e2e_fail "after $3: row 0 is \"$(row 0)\", not line $1 and column $2"
}

for i in $(seq 1 300); do echo "line $i"; done >"$E2E_WORK/t.txt"
cat >"$E2E_WORK/pane.sh" <<SCRIPT
"$bin" t.txt; echo \$? > rc.txt
sleep 120
SCRIPT
e2e_start "sh pane.sh"
e2e_wait_for '^line 24$' 10 || e2e_fail "the editor did not load t.txt"
counters 1 0 "the start"

# 100 Downs in one burst: the window ends at line 101, and so does the counter.
downs=()
for i in $(seq 1 100); do downs+=(Down); done
e2e_keys "${downs[@]}"
counters 101 0 "100 Downs at once"
[ "$(row 24)" = "line 101" ] || e2e_fail "row 24 is \"$(row 24)\" after 100 Downs"

# Each cursor key alone, with the screen settled in between.
e2e_keys Home
counters 78 0 "Home"
e2e_keys End
counters 101 0 "End"
e2e_keys Up
counters 100 0 "Up"
e2e_keys Right Right Right
counters 100 3 "three Rights at once"
e2e_keys Left
counters 100 2 "Left"

# Typing in insert mode: 30 characters at once, then one more on its own.
e2e_keys C-n
e2e_keys -l "abcdefghijklmnopqrstuvwxyz0123"
counters 100 32 "30 typed characters"
e2e_wait_for '^liabcdefghijklmnopqrstuvwxyz0123ne 100$' 2 || e2e_fail "the typed text is not shown"
e2e_keys -l "+"
counters 100 33 "one more character"
echo "counters: all checks passed"
