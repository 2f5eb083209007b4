# Running in a folder laid out as the source tree's root works as anywhere
# else: the trace file is written (no folder of the tree stands where the
# program makes "trace" or its work files). The folder is a copy of the
# root's names, so that the tree itself is not written to.
set -u
source "$(dirname "$0")/lib.sh"
e2e_init rootrun

bin="$E2E_BIN/quen"
[ -x "$bin" ] || { echo "FAIL: $bin is missing" >&2; exit 1; }
src=${QUEN_SOURCE_DIR:-$(cd "$(dirname "$0")/../.." && pwd)}
[ -f "$src/CMakeLists.txt" ] || { echo "FAIL: no source tree at $src" >&2; exit 1; }

# The names the tree itself holds at its root: folders as folders, files as
# files (what a run left there, such as its trace file, is not the tree's).
root="$E2E_WORK/root"
mkdir "$root"
names=$(git -C "$src" ls-files 2>/dev/null | cut -d/ -f1 | sort -u)
[ -n "$names" ] || names=$(ls -A "$src" | grep -v '^build')
for n in $names; do
  if [ -d "$src/$n" ]; then mkdir -p "$root/$n"; else : >"$root/$n"; fi
done

cat >"$E2E_WORK/pane.sh" <<SCRIPT
"$bin" ++dump; echo "status=\$?"
sleep 120
SCRIPT
e2e_new_server -x 80 -y 25 -c "$root" "sh $E2E_WORK/pane.sh"
e2e_wait_for 'Quen v7\.0' 10 || e2e_fail "the editor did not start"
sleep 0.3
e2e_keys C-c
sleep 0.2
e2e_keys -l exit
e2e_keys Enter
e2e_wait_for '^status=0' 10 || e2e_fail "the editor did not end with status 0 on exit"
failed=0
if [ ! -f "$root/trace" ]; then
  echo "FAIL: no trace file written in the source tree's layout" >&2
  failed=1
elif ! grep -q '^Report of statistics:' "$root/trace"; then
  echo "FAIL: the trace file has no statistics report" >&2
  failed=1
fi
[ $failed -eq 0 ] && echo "PASS: rootrun"
exit $failed
