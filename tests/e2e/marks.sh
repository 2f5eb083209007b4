# Characters of several combining marks and long rows in a real terminal
# (tmux, a UTF-8 locale, 80x24 and 132x43): each row of the window shows its
# line to the last column, every mark on its letter (Hindi's consonant and
# virama, Hebrew's letter and two points, Vietnamese's letter and two
# accents); and a resize while the command line is typed shows the typed
# text again at once, before any key.
set -u
source "$(dirname "$0")/lib.sh"
e2e_init marks

bin="$E2E_BIN/quen"
[ -x "$bin" ] || { echo "FAIL: $bin is missing" >&2; exit 1; }
command -v python3 >/dev/null 2>&1 || e2e_skip "python3 is not installed"

# Code points of row $1 of the pane, trailing blanks dropped.
points() {
  e2e_tmux capture-pane -p | sed -n "$(($1 + 1))p" |
    python3 -c 'import sys; print(len(sys.stdin.read().rstrip("\n").rstrip(" ")))'
}

python3 - >"$E2E_WORK/t.txt" <<'PY'
print("top")
print("\u0915\u094d" * 150)
print("\u05e9\u05b8\u05c1" * 150)
print("e\u0323\u0302" * 150)
print("end")
PY
cat >"$E2E_WORK/pane.sh" <<SCRIPT
LANG=C.UTF-8 LC_ALL=C.UTF-8 "$bin" t.txt; echo "status=\$?"
sleep 120
SCRIPT

for size in 80x24 132x43; do
  cols=${size%x*} rows=${size#*x}
  rm -f "$E2E_WORK"/@@*
  e2e_tmux kill-server >/dev/null 2>&1; sleep 0.5
  e2e_tmux -u new-session -d -x "$cols" -y "$rows" -c "$E2E_WORK" "sh pane.sh"
  e2e_wait_for '^end$' 10 || e2e_fail "$size: the editor did not start"
  # A cell a character and its marks, up to the last column left free.
  cells=$((cols - 1))
  for want in "2 $((cells * 2))" "3 $((cells * 3))" "4 $((cells * 3))"; do
    set -- $want
    got=$(points "$1")
    [ "$got" = "$2" ] || e2e_fail "$size: row $1 shows $got code points, not $2"
  done

  # The command line typed, then the terminal resized: the field shows at once.
  e2e_keys C-c; sleep 0.1
  e2e_keys -l "name caf"; e2e_keys -l "é日.txt"; sleep 0.3
  e2e_wait_for 'command: name café日\.txt$' 5 || e2e_fail "$size: the typed line is not shown"
  e2e_tmux resize-window -x 100 -y 30
  e2e_wait_for 'command: name café日\.txt$' 5 || e2e_fail "$size: the typed line is gone after a resize"
  e2e_keys Enter; sleep 0.2
  e2e_keys C-c; e2e_keys -l quit; e2e_keys Enter
  e2e_wait_for '^status=0' 10 || e2e_fail "$size: the editor did not end"
done
echo "PASS: marks"
