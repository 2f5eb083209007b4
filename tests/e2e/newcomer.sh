# A newcomer's first hour in a real terminal (tmux): the command line's own
# answers (--help, --version, a bad switch, "--"), a letter typed with only
# what the help shows, the words after each success and that the next key
# takes them away, the resume's notice, a new file named on the command line,
# save NAME, and a 30-character file name at 80 and 120 columns.
set -u
source "$(dirname "$0")/lib.sh"
e2e_init newcomer

bin="$E2E_BIN/quen"
[ -x "$bin" ] || { echo "FAIL: $bin is missing" >&2; exit 1; }
failed=0
bad() { echo "FAIL: $*" >&2; failed=1; }

key() { e2e_keys "$@"; sleep 0.1; }
command_line() { key C-c; e2e_keys -l "$1"; key Enter; }
# The status row's prompt field, from the prompt's column on.
prompt_field() { e2e_screen | head -1 | cut -c "$1"- | sed 's/ *$//'; }
# Starts the editor on the arguments in a fresh session of the given size;
# the pane keeps the exit status in rc.txt.
start() {
  local cols=$1 rows=$2
  shift 2
  rm -f "$E2E_WORK/rc.txt"
  # The server of the run before must be gone before a new one starts.
  e2e_tmux kill-server >/dev/null 2>&1
  local i=0
  while [ -S "${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/$E2E_SOCK" ] && [ $i -lt 50 ]; do
    sleep 0.1
    i=$((i + 1))
  done
  printf '"%s"' "$bin" >"$E2E_WORK/pane.sh"
  [ $# -eq 0 ] || printf ' "%s"' "$@" >>"$E2E_WORK/pane.sh"
  printf '; echo $? > rc.txt; sleep 120\n' >>"$E2E_WORK/pane.sh"
  e2e_new_server -x "$cols" -y "$rows" -c "$E2E_WORK" "sh pane.sh"
}
ended() { e2e_wait_file "$E2E_WORK/rc.txt" 10 && [ "$(cat "$E2E_WORK/rc.txt")" = 0 ]; }

# --- the command line's own answers, without a terminal ---
out=$("$bin" --help </dev/null 2>&1)
rc=$?
[ $rc = 0 ] || bad "--help: status $rc"
for want in 'usage: quen' '-- file' '\+\+name' '@@DATA@@\.TMP' '@@DATA@@\.RCV' 'man quen'; do
  echo "$out" | grep -Eq -- "$want" || bad "--help does not say $want"
done
out=$("$bin" --version </dev/null 2>&1)
rc=$?
[ $rc = 0 ] && [ "$out" = "Quen v7.0 January 18, 1990." ] || bad "--version: status $rc, '$out'"
[ ! -e "$E2E_WORK/trace" ] || bad "--help or --version made a trace file"

# A bad switch: one line on the terminal that names the argument and the
# reason, no address; the trace file keeps the facility's own message.
start 80 25 --no-such-option
ended_bad() { e2e_wait_file "$E2E_WORK/rc.txt" 10 && [ "$(cat "$E2E_WORK/rc.txt")" = 1 ]; }
ended_bad || bad "a bad switch: status $(cat "$E2E_WORK/rc.txt" 2>/dev/null)"
e2e_wait_for "^quen: bad switch --no-such-option: '-' is not a letter" 5 ||
  bad "a bad switch is not said in one line"
e2e_screen | grep -q '0x' && bad "a bad switch shows an address"
grep -q 'wd_check: TRACE_OFF: bad character: - in no-such-option' "$E2E_WORK/trace" ||
  bad "the trace file lacks the facility's message"

# After "--" a name that begins with -- is a file: here a new one.
start 80 25 -- --odd.txt
e2e_wait_for 'New file\.' 10 || e2e_fail "-- then a name did not start a new file"
e2e_screen | head -1 | grep -q -- '--odd\.txt' || bad "the name after -- is not the text's"
command_line "save"
e2e_wait_for 'Wrote 0 lines to --odd\.txt\.' 5 || bad "the save after -- did not say so"
[ -e "$E2E_WORK/--odd.txt" ] || bad "--odd.txt was not created"
command_line "exit"
ended || bad "exit after -- did not end with status 0"
rm -f "$E2E_WORK/--odd.txt" "$E2E_WORK/trace"

# --- a letter typed with what the help shows ---
start 80 25
e2e_wait_for 'edit: *$' 10 || e2e_fail "the editor did not start"
e2e_wait_for 'Type \^c help' 2 || bad "no banner line about help"
command_line "help"
e2e_wait_for '^wrap +Enable line wrapping' 5 || e2e_fail "no help table"
e2e_wait_for 'PgDn: the keys of each mode' 2 || bad "the table does not say how to see the keys"
key NPage
e2e_wait_for '^\^N  insert mode' 5 || e2e_fail "no second page"
page=$(e2e_screen)
for want in 'Enter opens a line below' '\^C  the command line' 'save <file> +name the text and save it' \
  'x exit'; do
  echo "$page" | grep -Eq -- "$want" || bad "the keys page does not say $want"
done
key Space
e2e_wait_for 'edit: *$' 5 || e2e_fail "the help did not give the window back"
# What the page said: ^N types, Enter opens the next line, save <file>, x.
key C-n
e2e_keys -l "Dear Ann,"
key Enter
e2e_keys -l "the cat is fine."
key Enter
e2e_keys -l "See you."
command_line "save letter.txt"
e2e_wait_for 'edit:  Wrote 3 lines to letter\.txt\.$' 5 || bad "save NAME said nothing"
e2e_screen | head -1 | grep -q 'letter\.txt  ' || bad "save NAME did not name the text"
key Down
e2e_wait_for 'edit: *$' 5 || bad "the word stayed after the next key"
command_line "x"
ended || bad "the letter's exit did not end with status 0"
[ "$(od -An -c "$E2E_WORK/letter.txt")" = "$(printf 'Dear Ann,\nthe cat is fine.\nSee you.\n' | od -An -c)" ] ||
  bad "letter.txt holds $(od -c "$E2E_WORK/letter.txt")"

# --- each word after a success, gone at the next key; none waits ---
start 80 25 letter.txt
e2e_wait_for 'edit: *$' 10 || e2e_fail "letter.txt did not load"
word() {
  e2e_wait_for "edit:  $1\$" 5 || bad "no word '$1'"
  key Right
  e2e_wait_for 'edit: *$' 5 || bad "'$1' stayed after the next key"
}
command_line "extract part.txt 2 3"
word 'Extracted 2 lines to part\.txt\.'
command_line "inject part.txt 0"
word 'Injected 2 lines\.'
command_line "f"; e2e_keys -l "dog"; key Enter
word 'Not found\.'
command_line "c"; e2e_keys -l "e"; key Enter; e2e_keys -l "E"; key Enter
e2e_wait_for 'yes, no, all, exit\?' 5 || bad "change did not ask"
key n
sleep 0.2
key a
word 'Changed [0-9]+ of [0-9]+\.'
command_line "save"
e2e_wait_for 'File exists\. \(resave replaces it\)' 5 || bad "File exists. does not name resave"
key Space
command_line "resave"
word 'Wrote 5 lines to letter\.txt\.'
# A work file left by quit, and another file named at the next start.
command_line "quit"
ended || bad "quit did not end with status 0"

start 80 25 other.txt
# Too long to follow the prompt at 80 columns, the word takes its place.
e2e_wait_for '  Resumed letter\.txt \(left by quit\)\.$' 10 || bad "the resume said nothing"
e2e_wait_for '^the cat is fin' 2 || bad "the resumed text is not shown"
key Right
e2e_wait_for 'other\.txt not loaded: load other\.txt$' 5 || bad "the resume did not say other.txt was not loaded"
key Right
e2e_wait_for 'edit: *$' 5 || bad "the resume's second word stayed"
command_line "exit"
e2e_wait_for 'Proceed' 5 && key y
ended || bad "exit after the resume did not end with status 0"
[ ! -e "$E2E_WORK/other.txt" ] || bad "other.txt was made"

# --- a new file from the command line ---
start 80 25 new.txt
e2e_wait_for 'edit:  New file\.$' 10 || bad "quen new.txt did not say New file."
e2e_screen | grep -q 'File not found' && bad "quen new.txt reported File not found."
key C-n
e2e_keys -l "first"
command_line "save"
e2e_wait_for 'Wrote 1 line to new\.txt\.' 5 || bad "the first save of new.txt said nothing"
command_line "exit"
ended || bad "exit after new.txt did not end with status 0"
[ "$(od -An -c "$E2E_WORK/new.txt")" = "$(printf 'first\n' | od -An -c)" ] || bad "new.txt holds $(od -c "$E2E_WORK/new.txt")"

# --- a 30-character name: cut with a mark at 80 columns, whole at 120 ---
long=a_really_long_file_name_30.txt
printf 'x\n' >"$E2E_WORK/$long"
for cols in 80 120; do
  start "$cols" 25 "$long"
  e2e_wait_for 'edit: *$' 10 || e2e_fail "$long did not load at $cols columns"
  row=$(e2e_screen | head -1)
  if [ "$cols" = 80 ]; then
    [ "${row:25:16}" = "<le_name_30.txt " ] || bad "at 80 columns the name field is '${row:25:16}'"
    [ "${row:41:5}" = "edit:" ] || bad "at 80 columns the prompt moved: $row"
  else
    [ "${row:25:31}" = "$long " ] || bad "at 120 columns the name is not whole: $row"
    echo "$row" | grep -q "$long edit:" || bad "at 120 columns no blank before the prompt: $row"
  fi
  command_line "x"
  ended || bad "exit at $cols columns did not end with status 0"
done

exit $failed
