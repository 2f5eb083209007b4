# Signals and the shell escape in a real terminal (tmux at 80x25).
#
# Every signal whose default would end the editor, one by one, each sent to
# an editor with a change not yet saved: one that asks it to end keeps the
# text for the next start; one that is ignored lets it go on; a crash ends it
# by that signal. Whatever the signal, the terminal's settings afterwards are
# those from before the start and the alternate screen is left.
# Then the shell escape: a command stopped with Ctrl-Z comes back to "Press
# any key" and leaves no stopped process; keys typed while a command runs do
# not act in the editor. Then a file size limit: a write past it fails with
# "Disk or directory full?", the editor goes on, and nothing is lost.
set -u
source "$(dirname "$0")/lib.sh"
e2e_init signals

bin="$E2E_BIN/quen"
[ -x "$bin" ] || { echo "FAIL: $bin is missing" >&2; exit 1; }
command -v prlimit >/dev/null || { echo "FAIL: prlimit (util-linux) is missing" >&2; exit 1; }
failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }

key() { e2e_keys "$@"; sleep 0.1; }
command_line() { key C-c; e2e_keys -l "$1"; key Enter; }

# One pane runs every start, each in the directory the test names in its
# "go" file (with a file size limit, or "-", and "jc" for a start under job
# control, where the editor leads a process group of its own as under an
# interactive shell), and records the status and the settings after it.
ctl=$E2E_WORK/ctl
mkdir "$ctl"
cat >"$ctl/pane.sh" <<'SCRIPT'
ulimit -c 0
stty -a > before.txt
n=0
while :; do
  n=$((n + 1))
  while [ ! -e go.$n ]; do sleep 0.05; done
  read d lim jc < go.$n
  [ "$d" = end ] && break
  [ "$jc" = jc ] && set -m
  (cd "$d" && { [ "$lim" = - ] || ulimit -f "$lim"; } &&
    exec sh -c 'echo $$ > "$1/pid.$2"; exec "$QUEN" h.txt' sh "$OLDPWD" "$n")
  echo $? > rc.$n
  set +m
  stty -a > after.$n
done
sleep 120
SCRIPT
e2e_start "cd '$ctl' && QUEN='$bin' SHELL=/bin/sh exec sh pane.sh"

runs=0
pid=
# Starts the editor in directory $1 (a file size limit of $2 blocks, or -;
# under job control with $3 = jc).
start() {
  runs=$((runs + 1))
  # Whole before the pane can see it: a half-written one would read as an empty limit.
  echo "$1 ${2:--} ${3:-}" >"$ctl/go.tmp"
  mv "$ctl/go.tmp" "$ctl/go.$runs"
  e2e_wait_file "$ctl/pid.$runs" 10 || e2e_fail "start $runs did not happen"
  pid=$(cat "$ctl/pid.$runs")
}
# Waits for the editor's end; checks its status ($1) and the terminal ($2 names the case).
ended() {
  e2e_wait_file "$ctl/after.$runs" 10 || { kill -9 "$pid"; e2e_fail "$2: the editor did not end"; }
  local rc
  rc=$(cat "$ctl/rc.$runs")
  [ "$rc" = "$1" ] || fail "$2: status $rc, not $1"
  diff "$ctl/before.txt" "$ctl/after.$runs" >&2 || fail "$2: terminal settings differ"
  [ "$(e2e_tmux display -p '#{alternate_on}')" = 0 ] || fail "$2: still on the alternate screen"
}

# --- every signal that would end the editor ---
hangups=() ignored=() crashes=()
for ((s = 1; s <= $(kill -l RTMAX); s++)); do
  name=$(kill -l "$s" 2>/dev/null) || continue
  case $name in
  '') ;;                                     # reserved by the C library
  KILL | STOP) ;;                            # cannot be caught
  TSTP | TTIN | TTOU | CHLD | CONT | URG | WINCH) ;; # would not end it
  SEGV | BUS | FPE | ILL | ABRT | SYS | TRAP) crashes+=("$s") ;;
  PIPE | XFSZ) ignored+=("$s") ;;
  *) hangups+=("$s") ;;
  esac
done
[ ${#hangups[@]} -ge 40 ] || e2e_fail "only ${#hangups[@]} signals found: ${hangups[*]}"

# One text through every start: each adds a line above the first one, still in
# the edit line when the signal comes, and the next start must show it.
chain=$E2E_WORK/chain
mkdir "$chain"
printf 'start\n' >"$chain/h.txt"
want='start'
expect='^start$'
prev="the first start"
for s in "${ignored[@]}" "${hangups[@]}"; do
  name=$(kill -l "$s")
  start "$chain"
  e2e_wait_for "$expect" 10 || e2e_fail "$prev: the text did not come back"
  key C-j
  e2e_keys -l "mark $s"
  e2e_wait_for "^mark $s\$" 5 || e2e_fail "SIG$name: typed text not shown"
  line="mark $s"
  kill -"$s" "$pid"
  case " ${ignored[*]} " in
  *" $s "*)
    # Ignored: the editor takes the next keys, then a termination ends it.
    e2e_keys -l " goes on"
    e2e_wait_for "^mark $s goes on\$" 5 || e2e_fail "SIG$name ended the editor"
    line="mark $s goes on"
    kill -TERM "$pid"
    ;;
  esac
  ended 0 "SIG$name"
  [ -s "$chain/@@DATA@@.TMP" ] || fail "SIG$name: no work file"
  [ "$(cat "$chain/h.txt")" = start ] || fail "SIG$name: h.txt was changed"
  want="$line"$'\n'"$want"
  expect="^$line\$"
  prev="after SIG$name"
done

# The last start saves what came back through all of them.
start "$chain"
e2e_wait_for "$expect" 10 || e2e_fail "the text did not come back after the last signal"
command_line "resave"
command_line "exit"
ended 0 "the end of the chain"
got=$(tr -d '\r' <"$chain/h.txt")
[ "$got" = "$want" ] || { fail "the text after every signal:"; diff <(echo "$want") <(echo "$got") >&2; }

# A crash leaves by its own signal, with the terminal as it was; the text of
# the quiet moment before it comes back at the next start.
for s in "${crashes[@]}"; do
  name=$(kill -l "$s")
  d=$E2E_WORK/crash-$name
  mkdir "$d"
  printf 'start\n' >"$d/h.txt"
  start "$d"
  e2e_wait_for '^start$' 10 || e2e_fail "SIG$name: the editor did not start"
  key C-j
  e2e_keys -l "mark $s"
  e2e_wait_for "^mark $s\$" 5 || e2e_fail "SIG$name: typed text not shown"
  sleep 2.6  # a quiet moment
  kill -"$s" "$pid"
  ended $((128 + s)) "SIG$name"
  start "$d"
  e2e_wait_for 'Text recovered after a crash\.' 10 || e2e_fail "SIG$name: the text was not recovered"
  key Space
  e2e_wait_for "^mark $s\$" 5 || e2e_fail "SIG$name: the recovered text lacks the typed line"
  kill -TERM "$pid"
  ended 0 "after SIG$name"
done

# --- the shell escape ---
# Whether process $1 still runs (a zombie has ended).
running() {
  local st
  st=$(sed 's/^.*) //' "/proc/$1/stat" 2>/dev/null) || return 1
  [ "${st%% *}" != Z ]
}
shell=$E2E_WORK/shell
mkdir "$shell"
# Whatever happens, the stubborn command below does not outlive the test.
stop_stubborn() {
  [ -s "$shell/stubborn.pid" ] && kill -9 -- "-$(cat "$shell/stubborn.pid")" 2>/dev/null
  e2e_cleanup
}
trap stop_stubborn EXIT
printf 'one\ntwo\n' >"$shell/h.txt"
# Each command clears the screen first, so that what the test waits for is
# this command's output, not an earlier one's.
cat >"$shell/clear_screen" <<'SCRIPT'
printf '\033[H\033[2J'
SCRIPT
chmod +x "$shell/clear_screen"
cat >"$shell/stop.sh" <<'SCRIPT'
echo $$ > cmd.pid
./clear_screen
echo stopping
exec sleep 60
SCRIPT
# Ignores the hang-up a stopped command gets, and says when it is continued.
cat >"$shell/stubborn.sh" <<'SCRIPT'
trap '' HUP
trap 'echo continued' CONT
echo $$ > cmd.pid
echo $$ > stubborn.pid
./clear_screen
echo stubborn
while :; do sleep 1; done
SCRIPT
# Runs until the test lets it end.
cat >"$shell/wait.sh" <<'SCRIPT'
./clear_screen
echo waiting
while [ ! -e done ]; do sleep 0.05; done
SCRIPT
# Records the command's process group, the terminal's foreground group and
# the signals it ignores and blocks.
cat >"$shell/child.sh" <<'SCRIPT'
./clear_screen
set -- $(sed 's/^.*) //' /proc/$$/stat)
echo "$3 $6" > child.txt
sed -n 's/^SigIgn:[[:space:]]*//p' /proc/$$/status >> child.txt
sed -n 's/^SigBlk:[[:space:]]*//p' /proc/$$/status >> child.txt
echo recorded
SCRIPT
# The editor's own screen, unchanged: no line opened, nothing typed.
unchanged_screen() {
  e2e_wait_for '^line: 1 .*edit: *$' 5 || fail "$1: not back in edit mode on line 1"
  [ "$(e2e_screen | sed -n 2,4p)" = "one
two
---------------- End of file. ----------------" ] || fail "$1: the text changed"
}

# The command runs in a process group of its own, which has the terminal, so
# that the keyboard's signals reach it alone; what the editor ignores (a file
# size limit, a broken pipe, Ctrl-C and Ctrl-\ meanwhile) and blocks, it does
# not. $1 names the case.
own_group() {
  command_line '!sh child.sh'
  e2e_wait_for '^recorded$' 5 || e2e_fail "$1: the recording command did not run"
  key Space
  unchanged_screen "$1: the recording command"
  local pgrp tpgid ign blk mask
  {
    read -r pgrp tpgid
    read -r ign
    read -r blk
  } <"$shell/child.txt"
  set -- "$1" $(sed 's/^.*) //' "/proc/$pid/stat")
  [ "$pgrp" = "$tpgid" ] || fail "$1: the command's group $pgrp has not the terminal ($tpgid)"
  [ "$pgrp" != "$4" ] || fail "$1: the command runs in the editor's process group"
  mask=$(( (1 << (2 - 1)) | (1 << (3 - 1)) | (1 << (13 - 1)) | (1 << (25 - 1)) ))
  (( (16#$ign & mask) == 0 )) || fail "$1: the command ignores signals the editor ignores: $ign"
  (( 16#$blk == 0 )) || fail "$1: the command has signals blocked: $blk"
}
# Ctrl-Z: the command is stopped, noticed and ended.
ctrl_z() {
  rm -f "$shell/cmd.pid"
  command_line '!sh stop.sh'
  e2e_wait_for '^stopping$' 5 || e2e_fail "$1: the command did not start"
  e2e_wait_file "$shell/cmd.pid" 5
  key C-z
  e2e_wait_for '^Press any key to resume editing: *$' 5 || e2e_fail "$1: no way back to the editor"
  running "$(cat "$shell/cmd.pid")" && fail "$1: the stopped command was left behind"
  key Space
  unchanged_screen "$1"
}

# Under job control the editor leads its own process group.
start "$shell" - jc
e2e_wait_for '^one$' 10 || e2e_fail "the editor did not start under job control"
set -- $(sed 's/^.*) //' "/proc/$pid/stat")
[ "$3" = "$pid" ] || fail "under job control the editor does not lead its group"
own_group "under job control"
ctrl_z "Ctrl-Z under job control"
command_line "exit"
ended 0 "the shell escape under job control"

# Without it the editor shares the group of the shell that started it.
start "$shell"
e2e_wait_for '^one$' 10 || e2e_fail "the editor did not start in $shell"
set -- $(sed 's/^.*) //' "/proc/$pid/stat")
[ "$3" != "$pid" ] || fail "without job control the editor leads its group"
own_group "without job control"
ctrl_z "Ctrl-Z"

# A command that ignores the hang-up is continued; a second Ctrl-Z ends it.
rm -f "$shell/cmd.pid"
command_line '!exec sh stubborn.sh'
e2e_wait_for '^stubborn$' 5 || e2e_fail "the stubborn command did not start"
e2e_wait_file "$shell/cmd.pid" 5
key C-z
e2e_wait_for 'continued$' 5 || e2e_fail "the stubborn command was not continued"
running "$(cat "$shell/cmd.pid")" || fail "the stubborn command ended at the first Ctrl-Z"
key C-z
e2e_wait_for '^Press any key to resume editing: *$' 5 || e2e_fail "second Ctrl-Z: no way back"
running "$(cat "$shell/cmd.pid")" && fail "second Ctrl-Z: the command was left behind"
key Space
unchanged_screen "second Ctrl-Z"

# Keys typed while a command runs reach the cooked terminal (an Enter is a
# line feed there, which would open a line above) and must be discarded.
rm -f "$shell/done"
command_line '!sh wait.sh'
e2e_wait_for '^waiting$' 5 || e2e_fail "the waiting command did not start"
e2e_keys Enter
e2e_keys -l "zz"
e2e_keys Enter
e2e_wait_for '^zz$' 5 || e2e_fail "the typed keys did not reach the terminal"
touch "$shell/done"
e2e_wait_for '^Press any key to resume editing: *$' 5 || e2e_fail "the command did not end"
key Space
unchanged_screen "keys typed during the command"

# A request to end while a command runs: the command is hung up, and the text
# is kept as on any hang-up.
key C-n
e2e_keys -l "changed "
e2e_wait_for '^changed one$' 5 || e2e_fail "typed text not shown"
rm -f "$shell/done"
command_line '!sh wait.sh'
e2e_wait_for '^waiting$' 5 || e2e_fail "the waiting command did not start"
kill -TERM "$pid"
ended 0 "SIGTERM during a command"
[ -s "$shell/@@DATA@@.TMP" ] || fail "SIGTERM during a command: no work file"
start "$shell"
e2e_wait_for '^changed one$' 10 || fail "SIGTERM during a command: the text did not come back"
command_line "exit"
e2e_wait_for 'Proceed' 5 || e2e_fail "exit did not ask about the resumed text"
key y
ended 0 "the shell escape"

# --- a file size limit ---
# Too small for the load's work file: the load fails with the message, and
# the editor, not ended by the limit, goes on and saves a small text.
limit=$E2E_WORK/limit
mkdir "$limit"
: >"$limit/h.txt"
for i in $(seq 1 400); do echo "line $i of a text larger than the limit"; done >"$limit/big.txt"
cp "$limit/big.txt" "$limit/big.orig"
start "$limit" 4
e2e_wait_for 'edit: *$' 10 || e2e_fail "the editor did not start under the limit"
command_line "load big.txt"
e2e_wait_for 'Disk or directory full\?' 5 || e2e_fail "no message for a load past the limit"
key Space
kill -0 "$pid" 2>/dev/null || e2e_fail "the limit ended the editor"
cmp -s "$limit/big.txt" "$limit/big.orig" || fail "the failed load changed big.txt"
key C-n
e2e_keys -l "small"
command_line "name small.txt"
command_line "save"
command_line "exit"
ended 0 "the load past the limit"
[ "$(tr -d '\r' <"$limit/small.txt")" = small ] || fail "small.txt after the limit: $(cat "$limit/small.txt")"

# A save past a limit set while the text is loaded: the message, the text
# still whole in the editor, and saved once the limit is lifted.
rm -f "$limit/@@DATA@@.TMP"
cp "$limit/big.txt" "$limit/h.txt"
start "$limit"
e2e_wait_for '^line 1 of a text' 10 || e2e_fail "the editor did not load the text"
prlimit --pid "$pid" --fsize=2048:unlimited
key C-n
e2e_keys -l "new "
command_line "name out.txt"
command_line "save"
e2e_wait_for 'Disk or directory full\?' 5 || e2e_fail "no message for a save past the limit"
key Space
prlimit --pid "$pid" --fsize=unlimited:unlimited
# The failed save may have left out.txt (written in place) or not (a new file
# beside it): the next write must give the whole text either way.
if [ -e "$limit/out.txt" ]; then command_line "resave"; else command_line "save"; fi
command_line "exit"
ended 0 "the save past the limit"
{ echo "new line 1 of a text larger than the limit"; tail -n +2 "$limit/big.txt"; } >"$limit/want.txt"
tr -d '\r' <"$limit/out.txt" | cmp -s - "$limit/want.txt" || fail "out.txt is not the whole text"

echo "end -" >"$ctl/go.tmp"
mv "$ctl/go.tmp" "$ctl/go.$((runs + 1))"

# Last, as it ends the pane: the terminal goes away while a command runs. The
# command, which has the terminal, gets the hang-up; the editor finds the
# terminal gone once it is back, and keeps its text.
gone=$E2E_WORK/gone
mkdir "$gone"
printf 'one\n' >"$gone/h.txt"
cp "$shell/clear_screen" "$shell/wait.sh" "$gone/"
e2e_session gone "$gone" \
  "SHELL=/bin/sh sh -c 'echo \$\$ > quen.pid; exec \"\$0\" h.txt' '$bin'; sleep 120"
e2e_wait_for '^one$' 10 || e2e_fail "the editor did not start in $gone"
pid=$(cat "$gone/quen.pid")
key C-n
e2e_keys -l "kept "
e2e_wait_for '^kept one$' 5 || e2e_fail "typed text not shown"
command_line '!sh wait.sh'
e2e_wait_for '^waiting$' 5 || e2e_fail "the waiting command did not start"
e2e_tmux kill-server
i=0
while kill -0 "$pid" 2>/dev/null && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
kill -0 "$pid" 2>/dev/null && { kill -9 "$pid"; e2e_fail "the editor outlived its terminal in a command"; }
e2e_new_server -x 80 -y 25 -c "$gone" "exec '$bin' h.txt"
e2e_wait_for '^kept one$' 10 || fail "the text typed before the terminal went did not come back"
[ $failed = 0 ] || exit 1
echo "signals: all checks passed"
