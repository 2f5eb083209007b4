# In a locale that is not UTF-8, a UTF-8 file loads with its top bits
# cleared, and the editor says so once before a resave can write the changed
# bytes; a 7-bit file loads silently. In a UTF-8 locale every byte is kept
# and written back as it was read.
set -u
source "$(dirname "$0")/lib.sh"
e2e_init eightbit

bin="$E2E_BIN/quen"
[ -x "$bin" ] || { echo "FAIL: $bin is missing" >&2; exit 1; }
failed=0
key() { e2e_keys "$@"; sleep 0.1; }
command_line() { key C-c; e2e_keys -l "$1"; key Enter; }

printf 'na\303\257ve caf\303\251\n' >"$E2E_WORK/u.txt"
printf 'plain\n' >"$E2E_WORK/p.txt"
cat >"$E2E_WORK/pane.sh" <<SCRIPT
LC_ALL=C "$bin" u.txt; echo "status=\$?"
sleep 120
SCRIPT
e2e_start "sh pane.sh"
e2e_wait_for 'Error: +8-bit characters cleared\.' 10 || e2e_fail "no word of the cleared bits"
# Once the message is acknowledged, the text stands as the 7-bit one.
key Space
e2e_wait_for '^naC/ve cafC\)$' 5 || e2e_fail "the cleared text is not shown"
e2e_screen | grep -q '8-bit' && e2e_fail "the message stayed after its key"
command_line "resave"
# The bytes a resave writes are those of the cleared text, as before.
sleep 0.5
want=$(printf 'naC/ve cafC)\n' | od -An -c)
got=$(od -An -c "$E2E_WORK/u.txt")
[ "$got" = "$want" ] || { echo "FAIL: u.txt after resave holds: $got" >&2; failed=1; }
command_line "load p.txt"
e2e_wait_for '^plain$' 5 || e2e_fail "p.txt did not load"
e2e_screen | grep -q '8-bit' && { echo "FAIL: a 7-bit load was reported" >&2; failed=1; }
command_line "exit"
e2e_wait_for '^status=0' 10 || e2e_fail "the editor did not end"

# The same file in a UTF-8 locale: no word, and the bytes as they were.
if locale -a 2>/dev/null | grep -qix 'c\.utf-\?8'; then
  e2e_tmux kill-server >/dev/null 2>&1
  printf 'na\303\257ve caf\303\251\n' >"$E2E_WORK/u.txt"
  cp "$E2E_WORK/u.txt" "$E2E_WORK/u.orig"
  cat >"$E2E_WORK/pane.sh" <<SCRIPT
LC_ALL=C.UTF-8 "$bin" u.txt; echo "status=\$?"
sleep 120
SCRIPT
  e2e_start "sh pane.sh"
  e2e_wait_for 'edit: *$' 10 || e2e_fail "the UTF-8 start did not come up"
  e2e_screen | grep -q '8-bit' && { echo "FAIL: a UTF-8 load cleared bits" >&2; failed=1; }
  command_line "resave"
  command_line "exit"
  e2e_wait_for '^status=0' 10 || e2e_fail "the UTF-8 editor did not end"
  cmp -s "$E2E_WORK/u.txt" "$E2E_WORK/u.orig" ||
    { echo "FAIL: u.txt changed in a UTF-8 locale: $(od -An -c "$E2E_WORK/u.txt")" >&2; failed=1; }
else
  echo "FAIL: no C.UTF-8 locale to check the UTF-8 bytes in" >&2
  failed=1
fi

[ $failed -eq 0 ] && echo "PASS: eightbit"
exit $failed
