# What the user sees in a real terminal (tmux at 80x25): the shell escape's
# output on a cleared screen, no key acting while the terminal is too small
# to show the text, and a repeating move that goes at a pace a reader can
# follow and stops at a key.
set -u
source "$(dirname "$0")/lib.sh"
e2e_init seen

bin="$E2E_BIN/quen"
[ -x "$bin" ] || { echo "FAIL: $bin is missing" >&2; exit 1; }
failed=0

key() { e2e_keys "$@"; sleep 0.1; }
command_line() { key C-c; e2e_keys -l "$1"; key Enter; }
# The text shown on row r (0 to 24) of the pane.
row() { e2e_screen | sed -n "$(($1 + 1))p"; }
now_ms() { echo $(( $(date +%s%N) / 1000000 )); }

for i in $(seq 1 2000); do echo "line $i"; done >"$E2E_WORK/t.txt"
cp "$E2E_WORK/t.txt" "$E2E_WORK/orig.txt"
cat >"$E2E_WORK/pane.sh" <<SCRIPT
echo "shell output before the editor"
"$bin" t.txt; echo \$? > rc.txt
sleep 120
SCRIPT
e2e_start "sh pane.sh"
e2e_wait_for '^line 24$' 10 || e2e_fail "the editor did not load t.txt"

# --- "!": the command's output starts at the top of a cleared screen ---
command_line "!echo from the shell"
e2e_wait_for 'Press any key to resume editing' 5 || e2e_fail "no prompt after the shell command"
if e2e_screen | grep -q 'shell output before the editor'; then
  echo "FAIL: the screen was not cleared before the command's output" >&2
  e2e_screen >&2
  failed=1
fi
[ "$(row 0)" = "from the shell" ] || { echo "FAIL: row 0 is \"$(row 0)\", not the command's output" >&2; failed=1; }
key Space
e2e_wait_for '^line 1$' 5 || e2e_fail "the text did not come back after the shell"

# --- too small: keys typed meanwhile change nothing, also after it grows ---
e2e_tmux resize-window -x 60 -y 20
e2e_wait_for 'too small' 5 || e2e_fail "no notice on a 60x20 terminal"
e2e_wait_for 'ignored' 2 || e2e_fail "the notice does not say what becomes of keys"
# Insert mode, text, a line deleted, a new line: all typed blind.
key C-n; e2e_keys -l "BLIND"; key C-z; key Enter; e2e_keys -l "TYPED"; key C-c
sleep 0.3
e2e_tmux resize-window -x 80 -y 25
e2e_wait_for '^line 1$' 5 || e2e_fail "no repaint after the resize"
if e2e_screen | grep -Eq 'BLIND|TYPED|command:'; then
  echo "FAIL: keys typed while the terminal was too small acted" >&2
  e2e_screen >&2
  failed=1
fi
e2e_wait_for 'edit: *$' 2 || { echo "FAIL: the mode changed while the terminal was too small" >&2; failed=1; }

# --- the repeating move: 20 to 60 lines a second, stopped by a key ---
# The window's foot shows the line the walk has reached.
foot() { row 24 | sed -nE 's/^line ([0-9]+)$/\1/p'; }
key d
sleep 1
t1=$(now_ms); n1=$(foot)
sleep 1
t2=$(now_ms); n2=$(foot)
if [ -z "$n1" ] || [ -z "$n2" ]; then
  e2e_fail "no line at the window's foot during the walk"
fi
rate=$(( (n2 - n1) * 1000 / (t2 - t1) ))
echo "walk: $((n2 - n1)) lines in $((t2 - t1)) ms, $rate lines a second"
if [ "$rate" -lt 20 ] || [ "$rate" -gt 60 ]; then
  echo "FAIL: the walk went $rate lines a second, not 20 to 60" >&2
  failed=1
fi
nb=$(foot)
e2e_keys x  # discarded: "x" would otherwise ask "eXchange:"
sleep 0.5
na=$(foot)
sleep 0.5
nz=$(foot)
[ "$na" = "$nz" ] || { echo "FAIL: the walk went on after the key ($na, then $nz)" >&2; failed=1; }
[ $((na - nb)) -le 10 ] || { echo "FAIL: the walk went $((na - nb)) lines after the key" >&2; failed=1; }
[ "$nz" -lt 2000 ] || { echo "FAIL: the walk reached the end" >&2; failed=1; }
e2e_wait_for 'edit: *$' 2 || { echo "FAIL: the key that stopped the walk acted" >&2; failed=1; }

# The text is as it was loaded.
command_line "name out.txt"
command_line "save"
e2e_wait_file "$E2E_WORK/out.txt" 5 || e2e_fail "no out.txt"
command_line "exit"
e2e_wait_file "$E2E_WORK/rc.txt" 10 || e2e_fail "the editor did not end on exit"
if ! diff <(tr -d '\r' <"$E2E_WORK/out.txt") "$E2E_WORK/orig.txt" >/dev/null; then
  echo "FAIL: the saved text differs from the loaded one" >&2
  failed=1
fi

[ $failed = 0 ] || exit 1
echo "seen: all checks passed"
