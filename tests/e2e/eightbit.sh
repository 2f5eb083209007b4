# A UTF-8 file loads with its top bits cleared, and the editor says so once
# before a resave can write the changed bytes; a 7-bit file loads silently.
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
"$bin" u.txt; echo "status=\$?"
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
want=$(printf 'naC/ve cafC)\r\n' | od -An -c)
got=$(od -An -c "$E2E_WORK/u.txt")
[ "$got" = "$want" ] || { echo "FAIL: u.txt after resave holds: $got" >&2; failed=1; }
command_line "load p.txt"
e2e_wait_for '^plain$' 5 || e2e_fail "p.txt did not load"
e2e_screen | grep -q '8-bit' && { echo "FAIL: a 7-bit load was reported" >&2; failed=1; }
command_line "exit"
e2e_wait_for '^status=0' 10 || e2e_fail "the editor did not end"

[ $failed -eq 0 ] && echo "PASS: eightbit"
exit $failed
