# The terminal layer in a real terminal (tmux at 80x25): each key reaches the
# program as its PC key value, the wait for a key costs no CPU, a resize
# repaints, and the terminal's settings are the same after the program ends,
# whether it ends by itself, by SIGTERM or by a crash signal.
set -u
source "$(dirname "$0")/lib.sh"
e2e_init keys

bin="$E2E_BIN/keytest"
[ -x "$bin" ] || { echo "FAIL: $bin is missing" >&2; exit 1; }

# Three runs in one pane, with the settings saved around each.
cat >"$E2E_WORK/pane.sh" <<SCRIPT
stty -a > before.txt
echo \$\$ > sh.pid
"$bin"; echo \$? > rc1.txt; stty -a > after1.txt
"$bin"; echo \$? > rc2.txt; stty -a > after2.txt
"$bin"; echo \$? > rc3.txt; stty -a > after3.txt
sleep 120
SCRIPT
e2e_start "sh pane.sh"
e2e_wait_for '^keytest: press keys' 10 || e2e_fail "keytest did not start"

keytest_pid() { pgrep -P "$(cat "$E2E_WORK/sh.pid")" -x keytest; }

# tmux key name, the value expected.
cases=(
  Escape 0x011B
  BSpace 0x0E08
  DC 0x5300
  Up 0x4800
  Down 0x5000
  Left 0x4B00
  Right 0x4D00
  Home 0x4700
  End 0x4F00
  PPage 0x4900
  NPage 0x5100
  IC 0x5200
  C-c 0x0003
  C-s 0x0013
  C-q 0x0011
  C-z 0x001A
  C-v 0x0016
  C-o 0x000F
  Enter 0x1C0D
  C-j 0x240A
  Tab 0x0F09
  BTab 0x0F00
  F1 0x3B00
  F12 0x8600
  C-Left 0x7300
  a 0x0061
)
n=0
failed=0
for ((i = 0; i < ${#cases[@]}; i += 2)); do
  key=${cases[i]} want=${cases[i+1]}
  n=$((n + 1))
  e2e_keys "$key"
  if ! e2e_wait_for "^ *$n key " 5; then
    e2e_fail "no key shown after $key"
  fi
  got=$(e2e_screen | sed -nE "s/^ *$n key (0x[0-9A-F]{4}).*/\1/p")
  if [ "$got" != "$want" ]; then
    echo "FAIL: $key gave $got, expected $want" >&2
    failed=1
  fi
done

# Waiting for a key costs nothing.
pid=$(keytest_pid) || e2e_fail "cannot find the keytest process"
t0=$(e2e_cpu_ticks "$pid")
sleep 1
t1=$(e2e_cpu_ticks "$pid")
if [ $((t1 - t0)) -gt 2 ]; then
  echo "FAIL: keytest used $((t1 - t0)) ticks of CPU in one idle second" >&2
  failed=1
fi

# Too small a terminal shows a notice; back at 80x25 the screen is repainted.
e2e_tmux resize-window -x 60 -y 20
e2e_wait_for 'too small' 5 || e2e_fail "no notice on a 60x20 terminal"
e2e_tmux resize-window -x 80 -y 25
e2e_wait_for '^keytest: press keys' 5 || e2e_fail "no repaint after the resize"
e2e_wait_for "^ *$n key " 5 || e2e_fail "the key log was not repainted"

e2e_keys q
e2e_wait_file "$E2E_WORK/rc1.txt" 5 || e2e_fail "keytest did not end on q"
[ "$(cat "$E2E_WORK/rc1.txt")" = 0 ] || { echo "FAIL: status $(cat "$E2E_WORK/rc1.txt") after q" >&2; failed=1; }

# SIGTERM ends the key wait; the program restores the terminal on its way out.
e2e_wait_for 'last: none' 5 || e2e_fail "second keytest did not start"
pid=$(keytest_pid) || e2e_fail "cannot find the second keytest"
kill -TERM "$pid"
e2e_wait_file "$E2E_WORK/rc2.txt" 5 || e2e_fail "keytest did not end on SIGTERM"
[ "$(cat "$E2E_WORK/rc2.txt")" = 0 ] || { echo "FAIL: status $(cat "$E2E_WORK/rc2.txt") after SIGTERM" >&2; failed=1; }

# A crash signal: the terminal is restored and the signal still kills.
e2e_wait_for 'last: none' 5 || e2e_fail "third keytest did not start"
pid=$(keytest_pid) || e2e_fail "cannot find the third keytest"
kill -ABRT "$pid"
e2e_wait_file "$E2E_WORK/rc3.txt" 5 || e2e_fail "keytest did not end on SIGABRT"
rc3=$(cat "$E2E_WORK/rc3.txt")
[ "$rc3" = 134 ] || { echo "FAIL: status $rc3 after SIGABRT, expected 134" >&2; failed=1; }

for run in 1 2 3; do
  if ! diff "$E2E_WORK/before.txt" "$E2E_WORK/after$run.txt" >&2; then
    echo "FAIL: terminal settings differ after run $run" >&2
    failed=1
  fi
done

[ $failed = 0 ] || exit 1
echo "keys: all checks passed"
