# The editor itself in a real terminal (tmux at 80x25): typing, the arrows,
# Esc, Backspace and the command line reach the saved file's bytes, and the
# terminal's settings are the same after the program ends. Then the terminal
# goes away in the middle of an edit, and the next start resumes the text.
set -u
source "$(dirname "$0")/lib.sh"
e2e_init editor

bin="$E2E_BIN/quen"
[ -x "$bin" ] || { echo "FAIL: $bin is missing" >&2; exit 1; }
failed=0

# Keys one after another, with a pause after Esc so that it stands alone.
key() { e2e_keys "$@"; sleep 0.1; }
lone_esc() { e2e_keys Escape; sleep 0.3; }
# Ctrl-C, a command line, Enter.
command_line() { key C-c; e2e_keys -l "$1"; key Enter; }

# --- an edit session, saved and ended ---
cat >"$E2E_WORK/pane.sh" <<SCRIPT
stty -a > before.txt
"$bin"; echo \$? > rc.txt
stty -a > after.txt
sleep 120
SCRIPT
e2e_start "sh pane.sh"
e2e_wait_for 'edit: *$' 10 || e2e_fail "the editor did not start"
e2e_wait_for 'Quen v7\.0 January 18, 1990\.' 2 || e2e_fail "no banner"

key C-n
e2e_keys -l "hello wrld"
e2e_wait_for '^hello wrld' 5 || e2e_fail "typed text not shown"
key Left; key Left; key Left
e2e_keys -l "o"
key Enter
e2e_keys -l "second!!"
key BSpace
e2e_wait_for '^second!$' 5 || e2e_fail "Backspace did not delete"
# Esc then "a" in insert mode inserts the "a"; Esc then "b" goes to the start
# of the line, where insert mode types again.
lone_esc
e2e_keys -l "b"
sleep 0.2
e2e_keys -l "2nd "
key Up
key DC
e2e_wait_for '^2nd second!$' 5 || e2e_fail "escape-mode letter did not act"
e2e_wait_for '^hell world$' 5 || e2e_fail "Delete did not delete"
command_line "name x.txt"
command_line "save"
e2e_wait_for 'x\.txt' 5 || e2e_fail "the name is not shown"
command_line "exit"
e2e_wait_file "$E2E_WORK/rc.txt" 10 || e2e_fail "the editor did not end on exit"
[ "$(cat "$E2E_WORK/rc.txt")" = 0 ] || { echo "FAIL: status $(cat "$E2E_WORK/rc.txt")" >&2; failed=1; }

# A text from no file has the platform's line ends.
want=$(printf 'hell world\n2nd second!\n' | od -An -c)
got=$(od -An -c "$E2E_WORK/x.txt" 2>/dev/null)
if [ "$got" != "$want" ]; then
  echo "FAIL: x.txt holds:" >&2
  echo "$got" >&2
  failed=1
fi
[ -e "$E2E_WORK/@@DATA@@.TMP" ] && { echo "FAIL: exit left the work file" >&2; failed=1; }
if ! diff "$E2E_WORK/before.txt" "$E2E_WORK/after.txt" >&2; then
  echo "FAIL: terminal settings differ after the editor ended" >&2
  failed=1
fi
e2e_tmux kill-server >/dev/null 2>&1

# --- the terminal goes away in the middle of an edit ---
mkdir "$E2E_WORK/hup"
printf 'first line\n' >"$E2E_WORK/hup/h.txt"
cat >"$E2E_WORK/hup/pane.sh" <<SCRIPT
echo \$\$ > quen.pid
exec "$bin" h.txt
SCRIPT
e2e_new_server -x 80 -y 25 -c "$E2E_WORK/hup" "sh pane.sh"
e2e_wait_for '^first line' 10 || e2e_fail "the editor did not load h.txt"
# A stop request hands the terminal back and stops; tmux continues a stopped
# pane at once, and the editor draws its screen again and goes on.
kill -TSTP "$(cat "$E2E_WORK/hup/quen.pid")"
sleep 0.5
kill -0 "$(cat "$E2E_WORK/hup/quen.pid")" || e2e_fail "the editor ended on SIGTSTP"
e2e_wait_for '^first line' 5 || e2e_fail "no screen after SIGTSTP"
key C-n
e2e_keys -l "kept: "
# A new line below, still in the edit line when the terminal goes.
key Enter
e2e_keys -l "typed before the hang-up"
e2e_wait_for 'typed before the hang-up' 5 || e2e_fail "typed text not shown"
pid=$(cat "$E2E_WORK/hup/quen.pid")
e2e_tmux kill-server >/dev/null 2>&1
i=0
while kill -0 "$pid" 2>/dev/null && [ $i -lt 50 ]; do sleep 0.1; i=$((i + 1)); done
kill -0 "$pid" 2>/dev/null && { kill -9 "$pid"; e2e_fail "the editor outlived its terminal"; }
[ -s "$E2E_WORK/hup/@@DATA@@.TMP" ] || { echo "FAIL: no work file after the hang-up" >&2; failed=1; }
[ "$(cat "$E2E_WORK/hup/h.txt")" = "first line" ] || { echo "FAIL: h.txt was changed" >&2; failed=1; }

# The next start resumes the text, the edit line included, with its name.
e2e_new_server -x 80 -y 25 -c "$E2E_WORK/hup" "sh pane.sh"
e2e_wait_for '^kept: first line' 10 || e2e_fail "the text did not come back"
e2e_wait_for '^typed before the hang-up' 5 || e2e_fail "the last line did not come back"
e2e_wait_for 'h\.txt' 2 || e2e_fail "the name did not come back"
command_line "resave"
command_line "exit"
pid=$(cat "$E2E_WORK/hup/quen.pid")
i=0
while kill -0 "$pid" 2>/dev/null && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
kill -0 "$pid" 2>/dev/null && e2e_fail "the resumed editor did not end on exit"
# The file's own line ends, kept through the hang-up and the resume.
want=$(printf 'kept: first line\ntyped before the hang-up\n' | od -An -c)
got=$(od -An -c "$E2E_WORK/hup/h.txt")
if [ "$got" != "$want" ]; then
  echo "FAIL: h.txt after the resume holds:" >&2
  echo "$got" >&2
  failed=1
fi
[ -e "$E2E_WORK/hup/@@DATA@@.TMP" ] && { echo "FAIL: exit left the work file" >&2; failed=1; }

e2e_tmux kill-server >/dev/null 2>&1

# --- started in a terminal too small for the screen ---
mkdir "$E2E_WORK/small"
cat >"$E2E_WORK/small/pane.sh" <<SCRIPT
stty -a > before.txt
"$bin" 2> err.txt; echo \$? > rc.txt
stty -a > after.txt
sleep 120
SCRIPT
e2e_new_server -x 60 -y 20 -c "$E2E_WORK/small" "sh pane.sh"
e2e_wait_file "$E2E_WORK/small/rc.txt" 10 || e2e_fail "the editor did not end in a 60x20 terminal"
[ "$(cat "$E2E_WORK/small/rc.txt")" = 1 ] || { echo "FAIL: status $(cat "$E2E_WORK/small/rc.txt") in a 60x20 terminal" >&2; failed=1; }
grep -q 'needs at least 80 columns and 10 rows' "$E2E_WORK/small/err.txt" ||
  { echo "FAIL: no message for a 60x20 terminal:" >&2; cat "$E2E_WORK/small/err.txt" >&2; failed=1; }
e2e_wait_file "$E2E_WORK/small/after.txt" 5
diff "$E2E_WORK/small/before.txt" "$E2E_WORK/small/after.txt" >&2 ||
  { echo "FAIL: terminal settings differ after the too-small start" >&2; failed=1; }
[ -e "$E2E_WORK/small/@@DATA@@.TMP" ] && { echo "FAIL: a too-small start left a work file" >&2; failed=1; }

[ $failed = 0 ] || exit 1
echo "editor: all checks passed"
