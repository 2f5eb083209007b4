# Files as the system keeps them, through the real editor at 80x25: LF and
# CR LF files, and one with Ctrl-Z inside, loaded and resaved byte for byte;
# a plain start leaves nothing behind in its directory (no "trace"), a start
# with a trace switch leaves the trace file as before.
set -u
source "$(dirname "$0")/lib.sh"
e2e_init litter

bin="$E2E_BIN/quen"
[ -x "$bin" ] || { echo "FAIL: $bin is missing" >&2; exit 1; }
failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }
key() { e2e_keys "$@"; sleep 0.1; }
command_line() { key C-c; e2e_keys -l "$1"; key Enter; }

dir="$E2E_WORK/plain"
mkdir "$dir"
printf 'first lf\nsecond\n' >"$dir/lf.txt"
printf 'first crlf\r\nsecond\r\n' >"$dir/crlf.txt"
# Ctrl-Z bytes inside the file, and a run of them before its last line.
printf 'first z\nab\032cd\n\032\032\032\nlast\n' >"$dir/z.txt"
mkdir "$E2E_WORK/orig"
cp "$dir"/*.txt "$E2E_WORK/orig/"
cat >"$dir/pane.sh" <<SCRIPT
"$bin" lf.txt; echo "status=\$?"
sleep 120
SCRIPT
e2e_new_server -x 80 -y 25 -c "$dir" "sh pane.sh"
e2e_wait_for '^first lf$' 10 || e2e_fail "lf.txt did not load"
command_line "resave"
command_line "load crlf.txt"
e2e_wait_for '^first crlf$' 5 || e2e_fail "crlf.txt did not load"
command_line "resave"
command_line "load z.txt"
e2e_wait_for '^ab\^Zcd$' 5 || e2e_fail "the Ctrl-Z inside z.txt is not shown as ^Z"
e2e_wait_for '^last$' 5 || e2e_fail "z.txt was not read past its Ctrl-Z"
command_line "resave"
command_line "exit"
e2e_wait_for '^status=0' 10 || e2e_fail "the editor did not end"
for f in lf.txt crlf.txt z.txt; do
  cmp -s "$dir/$f" "$E2E_WORK/orig/$f" || fail "$f changed: $(od -An -c "$dir/$f" | head -3)"
done
rm -f "$dir"/*.txt "$dir/pane.sh"
left=$(ls -A "$dir")
[ -z "$left" ] || fail "a plain start left: $left"

dir="$E2E_WORK/traced"
mkdir "$dir"
cat >"$dir/pane.sh" <<SCRIPT
"$bin" ++main; echo "status=\$?"
sleep 120
SCRIPT
e2e_new_server -x 80 -y 25 -c "$dir" "sh pane.sh"
e2e_wait_for 'edit: *$' 10 || e2e_fail "the traced start did not come up"
command_line "exit"
e2e_wait_for '^status=0' 10 || e2e_fail "the traced editor did not end"
[ -f "$dir/trace" ] || fail "no trace with a switch"
[ "$(head -2 "$dir/trace" 2>/dev/null)" = "$(printf 'Wendal support routines version 1.5\nEnabling trace of main')" ] ||
  fail "the trace does not begin as before: $(head -c 120 "$dir/trace" 2>/dev/null)"

[ $failed -eq 0 ] && echo "PASS: litter"
exit $failed
