# The editor in real terminals of other sizes than 80x25 (tmux at 80x24 and
# 120x40): the window fills the terminal, the page keys and go-to follow its
# height, editing and saving work, a 40-character command line is taken
# whole, the counters move while Down is held, and a storm of resizes while
# typing loses no character.
set -u
source "$(dirname "$0")/lib.sh"
e2e_init sizes

bin="$E2E_BIN/quen"
[ -x "$bin" ] || { echo "FAIL: $bin is missing" >&2; exit 1; }

key() { e2e_keys "$@"; sleep 0.15; }
# The text shown on row r of the pane.
row() { e2e_screen | sed -n "$(($1 + 1))p"; }
line_no() { row 0 | sed -nE 's/^line: +([0-9]+) .*/\1/p'; }
expect_row() {
  e2e_wait_for "^$2\$" 3 && [ "$(row "$1")" = "$2" ] ||
    e2e_fail "$3: row $1 is \"$(row "$1")\", not \"$2\""
}
expect_line() {
  e2e_wait_for "^line: +$1 " 3 || e2e_fail "$2: row 0 is \"$(row 0)\", not line $1"
}

for i in $(seq 1 300); do echo "line $i"; done >"$E2E_WORK/t.txt"

for size in 80x24 120x40; do
  cols=${size%x*} rows=${size#*x}
  n=$((rows - 1)) half=$(((rows - 1) / 2))
  up=$((n - 2 - half))
  dir="$E2E_WORK/$size"
  mkdir "$dir"
  cp "$E2E_WORK/t.txt" "$dir/t.txt"
  cat >"$dir/pane.sh" <<SCRIPT
"$bin" t.txt; echo \$? > rc.txt
sleep 120
SCRIPT
  e2e_new_server -x "$cols" -y "$rows" -c "$dir" "sh pane.sh"
  e2e_wait_for "^line $n\$" 10 || e2e_fail "$size: the window does not reach row $n"
  [ "$(row "$n")" = "line $n" ] || e2e_fail "$size: the bottom row is \"$(row "$n")\""
  e2e_wait_for '^line: +1 +column: +0 .*edit:' 3 || e2e_fail "$size: no status row"

  key PageDown
  expect_line $((n + half)) "$size PageDown"
  expect_row 1 "line $n" "$size PageDown"
  key PageUp
  expect_line $((n - up)) "$size PageUp"
  expect_row 1 "line 2" "$size PageUp"
  key g; e2e_keys -l 150; key Enter
  expect_line 150 "$size goto 150"
  expect_row 1 "line $((150 - half))" "$size goto 150"
  expect_row $((half + 1)) "line 150" "$size goto 150"

  # A letter typed, the line split and joined again, the text saved.
  key C-n; e2e_keys -l X; sleep 0.15
  expect_row $((half + 1)) "Xline 150" "$size typed X"
  key Left; key C-s
  expect_row $((half + 2)) "Xline 150" "$size split"
  expect_row $((half + 1)) "" "$size split"
  key C-g
  expect_row $((half + 1)) "Xline 150" "$size joined"
  key Escape
  key C-c; e2e_keys -l resave; key Enter
  e2e_wait_for 'edit: *$|Wrote [0-9,]+ lines? to ' 5 || e2e_fail "$size: resave did not end"
  sleep 0.3
  [ "$(sed -n 150p "$dir/t.txt" | tr -d '\r')" = "Xline 150" ] ||
    e2e_fail "$size: line 150 saved as \"$(sed -n 150p "$dir/t.txt")\""

  # A command line of more than the field's 29 characters.
  key C-c; e2e_keys -l "extract a-rather-long-output-name.txt 120 150"; key Enter
  e2e_wait_for 'edit: *$|Extracted [0-9,]+ lines? to ' 5 || e2e_fail "$size: extract did not end"
  sleep 0.3
  got=$(tr -d '\r' <"$dir/a-rather-long-output-name.txt" 2>/dev/null | wc -l)
  [ "$got" = 31 ] || e2e_fail "$size: extract wrote $got lines, not 31"

  # 60 Downs 30 ms apart: the counter moves while they come.
  key g; e2e_keys -l 1; key Enter
  expect_line 1 "$size goto 1"
  seen=""
  for i in $(seq 1 60); do
    e2e_keys Down
    sleep 0.03
    if [ $((i % 15)) = 0 ]; then seen="$seen $(line_no)"; fi
  done
  set -- $seen
  [ $# = 4 ] || e2e_fail "$size: counters not read during the Downs:$seen"
  prev=0
  for v in "$@"; do
    [ "$v" -gt "$prev" ] || e2e_fail "$size: the counter stood still during the Downs:$seen"
    prev=$v
  done
  [ "$1" -ge 10 ] || e2e_fail "$size: the counter lagged during the Downs:$seen"
  expect_line 61 "$size after 60 Downs"
done

# A resize storm while typing: every character arrives, the screen is whole.
dir="$E2E_WORK/storm"
mkdir "$dir"
cp "$E2E_WORK/t.txt" "$dir/t.txt"
cat >"$dir/pane.sh" <<SCRIPT
"$bin" t.txt; echo \$? > rc.txt
sleep 120
SCRIPT
e2e_new_server -x 120 -y 40 -c "$dir" "sh pane.sh"
e2e_wait_for '^line 39$' 10 || e2e_fail "storm: the editor did not start"
key g; e2e_keys -l 100; key Enter
key C-n
typed=""
sizes="80x24 100x30 132x43 80x10 200x60 90x25 120x40"
for i in $(seq 1 3); do
  for s in $sizes; do
    e2e_keys -l "${s%x*}."
    typed="$typed${s%x*}."
    e2e_tmux resize-window -x "${s%x*}" -y "${s#*x}"
    sleep 0.02
  done
done
e2e_wait_for "^line: +100 " 5 || e2e_fail "storm: not on line 100"
e2e_wait_for "^${typed}line 100\$" 5 || e2e_fail "storm: the line is not \"${typed}line 100\""
[ "$(row 1)" != "" ] && [ "$(e2e_screen | wc -l)" = 40 ] || e2e_fail "storm: the screen is not whole"
key Escape
key C-c; e2e_keys -l resave; key Enter
sleep 0.5
[ "$(sed -n 100p "$dir/t.txt" | tr -d '\r')" = "${typed}line 100" ] ||
  e2e_fail "storm: line 100 saved as \"$(sed -n 100p "$dir/t.txt")\""
echo "sizes: all checks passed"
