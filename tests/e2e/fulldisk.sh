# A full disk under the work file, in a real terminal (tmux at 80x25): the
# editor runs in a small tmpfs, holds far more text than its slots, with many
# changed blocks that have no record in the work file yet, and then the disk
# is filled. A save to a directory with room, and the hang-up rescue beside
# the edited file, must each write the whole text byte for byte.
set -u
source "$(dirname "$0")/lib.sh"
e2e_init fulldisk

bin="$E2E_BIN/quen"
[ -x "$bin" ] || { echo "FAIL: $bin is missing" >&2; exit 1; }
failed=0

disk="$E2E_WORK/disk"  # the work file's directory: a tmpfs filled up
out="$E2E_WORK/out"    # the texts' directory, with room
mkdir -p "$disk" "$out"
if ! mount -t tmpfs -o size=256k tmpfs "$disk" 2>/dev/null; then
  e2e_skip "mounting a tmpfs was refused (not root?); the full disk is only" \
    "covered by the fault-seam tests (test_buffer FullWorkDisk*, test_scenario)"
fi
fulldisk_cleanup() {
  e2e_tmux kill-server >/dev/null 2>&1 || true
  sleep 0.2
  umount "$disk" 2>/dev/null || umount -l "$disk" 2>/dev/null || true
  e2e_cleanup
}
trap fulldisk_cleanup EXIT

key() { e2e_keys "$@"; sleep 0.1; }
command_line() { key C-c; e2e_keys -l "$1"; key Enter; }

# Lines of about 60 bytes with their number in them, so that a lost, doubled
# or moved line shows in the comparison.
gen() { awk -v p="$1" -v n="$2" 'BEGIN { for (i = 1; i <= n; i++)
  printf "%s %04d the quick brown fox jumps over the lazy dog %04d\n", p, i, i }'; }
gen base 1500 >"$out/base.txt"
gen addA 400 >"$out/a.txt"
gen addB 400 >"$out/b.txt"
gen addC 400 >"$out/c.txt"

# The text after the three injections, as a saved file (CR LF line ends).
# inject FILE N puts the file's lines after line N of the text as it stands.
expected() {
  local t="$E2E_WORK/exp.tmp"
  cp "$out/base.txt" "$t"
  for step in "a.txt 100" "b.txt 900" "c.txt 1700"; do
    set -- $step
    { head -n "$2" "$t"; cat "$out/$1"; tail -n +"$(($2 + 1))" "$t"; } >"$t.new"
    mv "$t.new" "$t"
  done
  # The text's own line ends: LF, as base.txt has them.
  cat "$t"
  rm -f "$t"
}
expected >"$E2E_WORK/expected.txt"

# Starts the editor on out/NAME in the tmpfs, injects the three files
# (far more text than the 40 slots hold; the last blocks made stay changed
# in their slots, with no record in the work file), then fills the disk.
start_and_fill() {
  local name=$1
  cp "$out/base.txt" "$out/$name"
  rm -f "$out/pid" "$out/rc"
  cat >"$out/pane.sh" <<SCRIPT
sh -c 'echo \$\$ > "\$1"; exec "\$2" "\$3"' sh "$out/pid" "$bin" "$out/$name"
echo \$? > "$out/rc"
sleep 120
SCRIPT
  e2e_new_server -x 80 -y 25 -c "$disk" "sh $out/pane.sh"
  e2e_wait_for '^base 0001 ' 10 || e2e_fail "the editor did not load $name"
  command_line "inject ../out/a.txt 100"
  e2e_wait_for '^addA 0001 ' 10 || e2e_fail "a.txt was not injected"
  command_line "inject ../out/b.txt 900"
  e2e_wait_for '^addB 0001 ' 10 || e2e_fail "b.txt was not injected"
  command_line "inject ../out/c.txt 1700"
  e2e_wait_for '^addC 0001 ' 10 || e2e_fail "c.txt was not injected"
  e2e_wait_for 'edit: *$|Injected [0-9,]+ lines?\.' 5 || e2e_fail "no edit prompt after the injections"
  sleep 0.5
  e2e_screen | grep -q 'full' && e2e_fail "the disk was full before it was filled"
  dd if=/dev/zero of="$disk/fill" bs=4096 >/dev/null 2>&1
  dd if=/dev/zero of="$disk/fill2" bs=512 >/dev/null 2>&1
  local avail
  avail=$(df -k --output=avail "$disk" | tail -n 1 | tr -d ' ')
  [ "$avail" = 0 ] || e2e_fail "the tmpfs still has ${avail}k free"
  # The changed blocks really cannot go to the work file now.
  [ -s "$disk/@@DATA@@.TMP" ] || e2e_fail "no work file in the tmpfs"
}

# Waits for the editor (pid in out/pid) to end; its status is in out/rc.
wait_end() {
  e2e_wait_file "$out/rc" 20 || e2e_fail "the editor did not end ($1)"
  cat "$out/rc"
}

same_as_expected() {
  if ! cmp -s "$1" "$E2E_WORK/expected.txt"; then
    echo "FAIL: $2: $1 is not the whole text:" >&2
    ls -l "$1" "$E2E_WORK/expected.txt" >&2 2>/dev/null
    cmp "$1" "$E2E_WORK/expected.txt" >&2 2>&1 | head -n 3
    failed=1
  fi
}

# --- (a) save to a directory with room ---
start_and_fill t.txt
command_line "name ../out/saved.txt"
command_line "save"
sleep 0.5
e2e_wait_for 'edit: *$|Wrote [0-9,]+ lines? to ' 10 || e2e_fail "no edit prompt after the save"
if e2e_screen | grep -q 'Disk or directory full?'; then
  echo "FAIL: the save reported the full work disk:" >&2
  e2e_screen >&2
  failed=1
fi
same_as_expected "$out/saved.txt" "save with the work disk full"
# The save counts: exit asks nothing and ends the run.
command_line "exit"
rc=$(wait_end "exit after the save")
[ "$rc" = 0 ] || { echo "FAIL: exit after the save: status $rc" >&2; failed=1; }
cmp -s "$out/t.txt" "$out/base.txt" || { echo "FAIL: t.txt was changed" >&2; failed=1; }
e2e_tmux kill-server >/dev/null 2>&1
rm -f "$disk/fill" "$disk/fill2" "$disk/@@DATA@@.TMP"

# --- (b) the hang-up rescue beside the edited file ---
start_and_fill r.txt
kill -HUP "$(cat "$out/pid")"
rc=$(wait_end "SIGHUP")
[ "$rc" = 0 ] || { echo "FAIL: the rescue ended with status $rc" >&2; failed=1; }
[ -e "$out/r.txt.save" ] || { echo "FAIL: no rescue file r.txt.save" >&2; failed=1; }
[ -e "$out/r.txt.save" ] && same_as_expected "$out/r.txt.save" "hang-up rescue with the work disk full"
cmp -s "$out/r.txt" "$out/base.txt" || { echo "FAIL: r.txt was changed" >&2; failed=1; }
e2e_tmux kill-server >/dev/null 2>&1

[ $failed = 0 ] || exit 1
echo "fulldisk: all checks passed"
