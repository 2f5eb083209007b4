# Lines wider than the window in real terminals (tmux at 80x24 and 120x40,
# a UTF-8 locale): the cursor goes to every character of a 150-character
# line, its row scrolls sideways with a mark at each cut edge, a character is
# typed at column 140 and saved there, the row is plain again once the
# cursor leaves it, find shows a match at column 130, and a row of wide
# characters scrolled to its end shows none of them cut.
set -u
source "$(dirname "$0")/lib.sh"
e2e_init wide

bin="$E2E_BIN/quen"
[ -x "$bin" ] || { echo "FAIL: $bin is missing" >&2; exit 1; }

key() { e2e_keys "$@"; sleep 0.15; }
row() { e2e_screen | sed -n "$(($1 + 1))p"; }
cursor_x() { e2e_tmux display-message -p '#{cursor_x}'; }
column_is() {
  e2e_wait_for "^line: +$1 +column: +$2 " 3 ||
    e2e_fail "$3: row 0 is \"$(row 0)\", not line $1 column $2"
}
command_line() { key C-c; e2e_keys -l "$1"; key Enter; }
# Row $1, a row scrolled sideways of the text $2: "<", then the text's end
# from where it starts showing; the cursor on column $3 of the text, the
# cell $4 of the row.
expect_tail() {
  local r t
  r=$(row "$1")
  t=${r#<}
  [ "$r" != "$t" ] && [ -n "$t" ] && [ "${2%"$t"}" != "$2" ] ||
    e2e_fail "$4: row $1 is \"$r\", not \"<\" and the end of the line"
  # The shown part starts at the text's column len(text) - len(shown).
  local want=$((${#t} - (${#2} - $3) + 1)) got
  got=$(cursor_x)
  [ "$got" = "$want" ] || e2e_fail "$4: the cursor is on cell $got, not $want"
}

long=""
for k in $(seq 0 14); do long="$long$(printf '%02d-------+' "$k")"; done
needle="$(printf '%0130d' 0 | tr 0 .)needle..."
wide="$(printf '日%.0s' $(seq 1 60))end"

for size in 80x24 120x40; do
  cols=${size%x*} rows=${size#*x}
  dir="$E2E_WORK/$size"
  mkdir "$dir"
  printf '%s\nshort\n%s\n%s\n' "$long" "$needle" "$wide" >"$dir/t.txt"
  cat >"$dir/pane.sh" <<SCRIPT
LANG=C.UTF-8 LC_ALL=C.UTF-8 "$bin" t.txt; echo \$? > rc.txt
sleep 120
SCRIPT
  e2e_new_server -u -x "$cols" -y "$rows" -c "$dir" "sh pane.sh"
  e2e_wait_for '^short$' 10 || e2e_fail "$size: the editor did not start"
  e2e_wait_for '^line: +1 +column: +0 ' 3 || e2e_fail "$size: no status row"

  # The cursor's row before it scrolls: clipped as every row.
  [ "$(row 1)" = "${long:0:$((cols - 1))}" ] || e2e_fail "$size: row 1 is \"$(row 1)\""
  key e
  column_is 1 150 "$size End"
  expect_tail 1 "$long" 150 "$size End"
  for i in $(seq 1 10); do e2e_keys Left; done
  sleep 0.2
  column_is 1 140 "$size 10 Lefts"
  expect_tail 1 "$long" 140 "$size 10 Lefts"
  key C-n; e2e_keys -l X; sleep 0.2
  edited="${long:0:140}X${long:140}"
  column_is 1 141 "$size X typed"
  expect_tail 1 "$edited" 141 "$size X typed"
  key Escape

  # Off the row: it is clipped as every other row, no marks; the column is
  # the window's last on a shorter line.
  key Down
  column_is 2 $((cols - 1)) "$size Down"
  [ "$(row 1)" = "${edited:0:$((cols - 1))}" ] || e2e_fail "$size: row 1 after Down is \"$(row 1)\""
  [ "$(row 2)" = "short" ] || e2e_fail "$size: row 2 is \"$(row 2)\""

  key C-c; e2e_keys -l resave; key Enter
  e2e_wait_for 'edit: *$|Wrote [0-9,]+ lines? to ' 5 || e2e_fail "$size: resave did not end"
  sleep 0.3
  [ "$(sed -n 1p "$dir/t.txt")" = "$edited" ] || e2e_fail "$size: line 1 saved as \"$(sed -n 1p "$dir/t.txt")\""

  # find stops on a match past the window's edge and shows it.
  command_line "find"
  e2e_keys -l needle; key Enter
  column_is 3 130 "$size find"
  r=$(row 3) x=$(cursor_x)
  [ "${r:$x:6}" = "needle" ] || e2e_fail "$size: find shows \"$r\" with the cursor on cell $x"

  # Wide characters scrolled sideways: none cut, the cursor after the end.
  key Down; key e
  column_is 4 123 "$size End of the wide line"
  r=$(row 4)
  t=${r#<}
  t=${t# }
  [ "${r:0:1}" = "<" ] && [ "${wide%"$t"}" != "$wide" ] ||
    e2e_fail "$size: the wide row is \"$r\", not \"<\" and the end of the line"
  key b
  column_is 4 0 "$size Home"
  [ "$(row 4)" = "$(printf '日%.0s' $(seq 1 $(((cols - 2) / 2))))" ] ||
    e2e_fail "$size: the wide row at its start is \"$(row 4)\""
done
echo "wide: all checks passed"
