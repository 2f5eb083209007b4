# A start that the tracing facility ends (a lone switch, a bad name) says why
# on the terminal, after the terminal is restored, in one line that names the
# argument and has no address, while "trace" gets the facility's own message;
# and says it even where no trace file can be made.
set -u
source "$(dirname "$0")/lib.sh"
e2e_init tracefail

bin="$E2E_BIN/quen"
[ -x "$bin" ] || { echo "FAIL: $bin is missing" >&2; exit 1; }
failed=0
runs=0

# args, the line the terminal must show, whether "trace" can be made, and
# what it must hold then
check() {
  local args=$1 want=$2 traced=$3 in_trace=${4:-} dir
  dir=$(mktemp -d "$E2E_WORK/run-XXXXXX")
  # A folder named "trace" stands where the file must be made.
  [ "$traced" = yes ] || mkdir "$dir/trace"
  cat >"$dir/pane.sh" <<SCRIPT
stty -a > before.txt
"$bin" $args; echo "status=\$?"
stty -a > after.txt
sleep 120
SCRIPT
  # A session of its own for each start.
  runs=$((runs + 1))
  local s="run$runs" i=0 screen=""
  e2e_session "$s" "$dir" "sh pane.sh"
  while [ $i -lt 100 ]; do
    screen=$(e2e_tmux capture-pane -p -t "$s" 2>/dev/null)
    printf '%s\n' "$screen" | grep -q '^status=' && break
    sleep 0.1
    i=$((i + 1))
  done
  if [ $i -ge 100 ]; then
    echo "FAIL ($args): the editor did not end" >&2; printf '%s\n' "$screen" >&2; failed=1; return
  fi
  # The message stands on the restored terminal, right before the status:
  # written earlier, it would have gone with the editor's screen.
  local before
  before=$(printf '%s\n' "$screen" | grep -v '^$' | grep -B1 -x 'status=1' | head -1)
  if [ "${before#"quen: $want"}" = "$before" ]; then
    echo "FAIL ($args): the terminal does not show 'quen: $want' then status 1:" >&2
    printf '%s\n' "$screen" >&2
    failed=1
  fi
  if printf '%s\n' "$before" | grep -q '0x'; then
    echo "FAIL ($args): the terminal shows an address: $before" >&2; failed=1
  fi
  if [ "$traced" = yes ] && ! grep -qF -- "$in_trace" "$dir/trace"; then
    echo "FAIL ($args): the message is not in trace" >&2; failed=1
  fi
  if ! cmp -s "$dir/before.txt" "$dir/after.txt"; then
    echo "FAIL ($args): the terminal's settings changed" >&2; failed=1
  fi
}

lone="names no trace point (a file named so goes after --)"
check "++" "bad switch ++: $lone" yes "Lone '++'"
check "x.txt --" "bad switch --: $lone" yes "Lone '--'"
check "++" "bad switch ++: $lone" no
# In trace the address after " @ " differs from run to run: only the start
# is checked.
check "++bu-fins" "bad switch ++bu-fins: '-' is not a letter, digit, _, * or ?" yes \
  "wd_check: TRACE_ON: bad character: - in bu-fins @ "
check "++$(printf 'a%.0s' $(seq 31))" "bad switch ++$(printf 'a%.0s' $(seq 31)): name over 30 characters" yes \
  "wd_check: TRACE_ON: run on argument: "

[ $failed -eq 0 ] && echo "PASS: tracefail"
exit $failed
