# Characters beyond ASCII typed in a real terminal: in a UTF-8 locale each is
# one character, put in, overtyped, stepped over and deleted whole, found by
# find; in LANG=C the same keys mean nothing (never a control key), and the
# 7-bit rules hold for the rest.
set -u
source "$(dirname "$0")/lib.sh"
e2e_init utf8

bin="$E2E_BIN/quen"
[ -x "$bin" ] || { echo "FAIL: $bin is missing" >&2; exit 1; }
failed=0
key() { e2e_keys "$@"; sleep 0.1; }
typed() { e2e_keys -l "$1"; sleep 0.2; }
command_line() { key C-c; e2e_keys -l "$1"; key Enter; }

# One session in the locale $1: the same keys in both, the file they save
# compared with $2 (printf format), the find's column with $3, and the rows
# the terminal shows after the first keys with $4 and at the end with $5.
session() {
  local locale=$1 want=$2 col=$3 row1=$4 rows=$5
  rm -f "$E2E_WORK/out.txt" "$E2E_WORK"/@@*
  cat >"$E2E_WORK/pane.sh" <<SCRIPT
LANG=$locale LC_ALL=$locale "$bin"; echo "status=\$?"
sleep 120
SCRIPT
  e2e_new_server -u -x 80 -y 25 -c "$E2E_WORK" "sh pane.sh"
  e2e_wait_for 'End of file' 10 || e2e_fail "$locale: the editor did not start"
  key C-n
  typed 'aéÚØÇ日z'
  e2e_wait_for "$row1" 5 || e2e_fail "$locale: the typed row is not shown as $row1"
  key Left; key Left; key DC; key BSpace
  key C-t; typed '日'; key C-n
  key Left; key C-s; key C-g
  typed '!'; key C-f; typed ' w'
  key Enter; typed 'un café'
  key C-e; typed 'g1'; key Enter
  command_line "find"
  typed 'café'; key Enter
  sleep 0.5
  e2e_wait_for "^line: 2 +column: $col " 5 || e2e_fail "$locale: find did not land on line 2, column $col"
  [ "$(e2e_screen | sed -n 2,3p)" = "$rows" ] || e2e_fail "$locale: the rows are not $rows"
  command_line "name out.txt"
  command_line "save"
  command_line "exit"
  e2e_wait_for '^status=0' 10 || e2e_fail "$locale: the editor did not end"
  local got exp
  got=$(od -An -tx1 "$E2E_WORK/out.txt")
  exp=$(printf "$want" | od -An -tx1)
  if [ "$got" != "$exp" ]; then
    echo "FAIL: $locale: out.txt holds $got, not $exp" >&2
    failed=1
  fi
  e2e_tmux kill-server >/dev/null 2>&1 || true
}

session C.UTF-8 'a\303\251\303\232\303\230!\346\227\245 w\nun caf\303\251\n' 3 \
  '^aéÚØÇ日z$' "$(printf 'aéÚØ!日 w\nun café')"
session C '!z w\nun caf\n' 3 '^az$' "$(printf '!z w\nun caf')"

[ $failed -eq 0 ] && echo "PASS: utf8"
exit $failed
