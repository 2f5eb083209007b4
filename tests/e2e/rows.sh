# Line deletes (Ctrl-Z), opens (Ctrl-J, Enter) and joins (Ctrl-G) on the
# window's first row, on row 23 and on its last row (24), one at a time and
# in bursts of 50, in a real terminal (tmux at 80x25): after each the pane
# must show exactly what the editor shows on the headless screen after the
# same keys, cursor included.
set -u
source "$(dirname "$0")/lib.sh"
e2e_init rows

bin="$E2E_BIN/quen"
want_bin="$E2E_BIN/headless_screen"
for b in "$bin" "$want_bin"; do [ -x "$b" ] || { echo "FAIL: $b is missing" >&2; exit 1; }; done
failed=0

# 80 numbered lines, each unlike its neighbours.
awk 'BEGIN { for (i = 1; i <= 80; i++) printf "%02d line %02d %s\n", i, i, substr("abcdefghijklmnopqrstuvwxyz", i % 26 + 1, 10 + i % 17) }' \
  >"$E2E_WORK/text.txt"

pane_now() {
  e2e_screen
  e2e_tmux display-message -p 'cursor #{cursor_x} #{cursor_y}'
}

n=0
# case: the window row the cursor goes to (1 to 24), the key, how many times
run_case() {
  local row=$1 key=$2 times=$3 dir downs=$(($1 - 1))
  n=$((n + 1))
  dir="$E2E_WORK/case$n"
  mkdir -p "$dir/want"
  cp "$E2E_WORK/text.txt" "$dir/" && cp "$E2E_WORK/text.txt" "$dir/want/"
  local names=""
  [ "$downs" -gt 0 ] && names="Down*$downs"
  names="$names $key*$times"
  (cd "$dir/want" && "$want_bin" "$names" text.txt) >"$dir/want.txt" 2>"$dir/want.err" ||
    { echo "FAIL: headless run for $key x$times on row $row: $(cat "$dir/want.err")" >&2; failed=1; return; }

  e2e_new_server -x 80 -y 25 -c "$dir" "$bin text.txt"
  e2e_wait_for '^01 line 01' 10 || e2e_fail "the editor did not start"
  local i=0
  while [ $i -lt "$downs" ]; do e2e_keys Down; i=$((i + 1)); done
  # The burst as one write: several edits to one frame.
  local keys=()
  i=0
  while [ $i -lt "$times" ]; do keys+=("$key"); i=$((i + 1)); done
  e2e_keys "${keys[@]}"
  i=0
  while [ $i -lt 50 ]; do
    pane_now >"$dir/got.txt" 2>/dev/null
    cmp -s "$dir/got.txt" "$dir/want.txt" && break
    sleep 0.1
    i=$((i + 1))
  done
  if ! cmp -s "$dir/got.txt" "$dir/want.txt"; then
    echo "FAIL: $key x$times on window row $row: the pane differs (< tmux, > headless)" >&2
    diff "$dir/got.txt" "$dir/want.txt" >&2
    failed=1
  fi
  e2e_tmux kill-server >/dev/null 2>&1
}

for key in C-z C-j Enter C-g; do
  for row in 1 23 24; do
    run_case "$row" "$key" 1
    run_case "$row" "$key" 50
  done
done

[ $failed = 0 ] || exit 1
echo "rows: all checks passed"
