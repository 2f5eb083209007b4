#!/bin/sh
# Quen side by side with vim, nvi, nano and mg: the same workloads, each editor
# driven through an 80x25 pseudo-terminal by bench/ptydrive with its own keys
# (bench/keys/WORKLOAD.EDITOR). The block workloads (move, copy, extract,
# inject) time the one command on its own (op columns), beside vim's and nvi's
# line-range commands and a cp of the block's bytes. On down, "floor" is
# bench/ptyfloor, which only sleeps, reads and writes a row for each key: the
# CPU time that the system calls alone cost.
#
#   [WORKLOADS="move copy ..."] [QUEN_BEFORE=/path/to/quen] bench/run.sh [RUNS]
#
# With QUEN_BEFORE, that build of Quen runs too, as "before", with Quen's keys.
# ONLY="quen before" runs only the editors named (of those a workload has).
# QUEN_BENCH_SIZE=COLSxROWS runs every editor in a terminal of that size
# instead of 80x25 (the table goes to build-bench/editors-COLSxROWS.md).
#
# Builds build-bench (Release), installs vim, nvi, nano and mg when they are missing,
# makes the texts in a scratch directory and runs every workload RUNS times
# (default 3) per editor, the editors taking turns. Writes the raw lines to
# build-bench/editors.tsv and the table to build-bench/editors.md, and prints
# the table.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-bench
runs=${1:-3}

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUEN_BENCH=ON -DQUEN_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target quen ptydrive ptyfloor >/dev/null

as_root() {
  if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi
}
missing=
for e in vim nvi nano mg; do
  command -v $e >/dev/null 2>&1 || missing="$missing $e"
done
if [ -n "$missing" ]; then
  as_root apt-get install -y $missing >/dev/null
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/quen-bench.XXXXXX")
trap 'rm -rf "$scratch"' EXIT INT TERM
cd "$scratch"

# 30,000 lines of 70 characters (2 MB), each with one "brown" to change, and
# 30,000 lines of 1,000 characters (30 MB). Each line starts with its number.
awk 'BEGIN { for (i = 1; i <= 30000; i++) {
  s = sprintf("%05d the quick brown fox jumps over the lazy dog and runs on and on and", i)
  print substr(s, 1, 70) } }' >small.txt
awk 'BEGIN { w = "lorem ipsum dolor sit amet consectetur adipiscing elit sed do eiusmod tempor "
  while (length(w) < 1100) w = w w
  for (i = 1; i <= 30000; i++) print substr(sprintf("%05d %s", i, w), 1, 1000) }' >large.txt
# For copy and inject, which add 10,000 lines: 40,000 would pass the line
# limit, so their text is the first 20,000 lines; ten.txt is the block.
head -n 20000 small.txt >small20.txt
head -n 10000 small.txt >ten.txt
# Texts past 16-bit line numbers: 150,000 lines of 70 characters (10 MB) and
# 450,000 lines of 66 (30 MB), each line with one "brown", the last line
# alone with "endmark".
awk 'BEGIN { for (i = 1; i < 150000; i++) {
  s = sprintf("%06d the quick brown fox jumps over the lazy dog and runs on and on and", i)
  print substr(s, 1, 70) }
  print "150000 the quick brown fox and the endmark" }' >big10.txt
awk 'BEGIN { for (i = 1; i < 450000; i++) {
  s = sprintf("%06d a short line with one brown word in it and some more words to go", i)
  print substr(s, 1, 66) }
  print "450000 a short line with one brown word and the endmark" }' >big30.txt

# For utf8 and ascii: 2 MB of UTF-8 (Latin, Cyrillic, Greek, CJK, an emoji)
# and of ASCII, 70 bytes a line either way, the last line "30000 @@@@@@needle".
awk 'BEGIN { for (i = 1; i < 30000; i++)
  printf "%05d na\303\257ve caf\303\251 \320\237\321\200\320\270\320\262\320\265\321\202 \346\227\245\346\234\254\350\252\236 \360\237\230\200 \303\274ber \302\277qu\303\251? \316\221\316\222\316\223 ok\n", i
  print "30000 @@@@@@needle" }' >utf8.txt
head -n 29999 small.txt >ascii.txt
echo "30000 @@@@@@needle" >>ascii.txt

workloads=${WORKLOADS:-"empty small large type down change move copy extract inject ascii utf8 open10 find10 change10 move10 save10 open30 find30 change30 move30 save30"}

before=${QUEN_BEFORE:+before}

editors_of() {
  case $1 in
    down) echo "quen $before vim nvi nano mg floor" ;;
    move | copy | extract | inject) echo "quen $before vim nvi cp" ;;
    change) echo "quen $before vim nvi nano mg" ;;
    ascii | utf8) echo "quen $before" ;;
    *10 | *30) echo "quen $before vim" ;;
    *) echo "quen $before vim nvi nano mg" ;;
  esac
}

editors="quen before vim nvi nano mg cp floor"

file_of() {
  case $1 in
    small | down | change | move | extract) echo small.txt ;;
    copy | inject) echo small20.txt ;;
    large) echo large.txt ;;
    ascii) echo ascii.txt ;;
    utf8) echo utf8.txt ;;
    *10) echo big10.txt ;;
    *30) echo big30.txt ;;
    *) echo "" ;;
  esac
}

# A cp of the block's bytes (ten.txt holds the 10,000 lines), in the driver's
# result format.
run_cp() {
  rm -f cp-out.txt
  t0=$(date +%s%N)
  cp ten.txt cp-out.txt
  t1=$(date +%s%N)
  ms=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.1f", (b - a) / 1e6 }')
  echo "status=ok time_ms=$ms cpu_ms=$ms rss_kb=0 bytes=0 keys=0 op_ms=$ms op_cpu_ms=$ms"
}

run_one() { # editor workload
  if [ "$1" = cp ]; then
    run_cp
    return
  fi
  f=$(file_of "$2")
  w8=$2  # the workload, once the arguments are the command's
  keys=$root/bench/keys/$2.$1
  # The floor takes Quen's keys: it answers every key alike.
  if [ "$1" = floor ] || [ "$1" = before ]; then keys=$root/bench/keys/$2.quen; fi
  case $1 in
    quen | before)
      # A work file left by an earlier run would be resumed instead.
      rm -f @@DATA@@.TMP trace out.txt
      if [ "$1" = before ]; then set -- "$QUEN_BEFORE" $f; else set -- "$build/quen" $f; fi
      # Text beyond ASCII is the UTF-8 locale's; its ASCII peer runs there too.
      case $w8 in ascii | utf8) set -- env LC_ALL=C.UTF-8 "$@" ;; esac
      ;;
    vim) set -- vim -u NONE -i NONE -N -n $f ;;
    nano) set -- nano --ignorercfile $f ;;
    nvi) set -- nvi $f ;;
    mg) set -- mg -n $f ;;
    floor) set -- "$build/bench/ptyfloor" ;;
  esac
  "$build/bench/ptydrive" -t 300000 ${QUEN_BENCH_SIZE:+-s "$QUEN_BENCH_SIZE"} "$keys" -- "$@" || true
}

tsv=$build/editors${QUEN_BENCH_SIZE:+-$QUEN_BENCH_SIZE}.tsv
: >"$tsv"
for w in $workloads; do
  r=1
  while [ "$r" -le "$runs" ]; do
    for e in $(editors_of "$w"); do
      case " ${ONLY:-$e} " in *" $e "*) ;; *) continue ;; esac
      line=$(run_one "$e" "$w" 2>/dev/null)
      printf '%s\t%s\t%s\t%s\n' "$w" "$e" "$r" "$line" >>"$tsv"
      printf '%-7s %-5s run %s: %s\n' "$w" "$e" "$r" "$line" >&2
    done
    r=$((r + 1))
  done
done

md=$build/editors${QUEN_BENCH_SIZE:+-$QUEN_BENCH_SIZE}.md
{
  echo "Date: $(date -u '+%Y-%m-%d %H:%M UTC')"
  echo "Machine: $(nproc) CPUs, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)," \
    "$(awk '/MemTotal/ { printf "%.0f GB", $2 / 1048576 }' /proc/meminfo) memory"
  echo "Quen: $(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo unknown)," \
    "vim: $(vim --version | head -1 | sed 's/ (.*//')," \
    "nano: $(nano --version | head -1 | sed 's/^ *//')," \
    "nvi: $(dpkg-query -W -f '${Version}' nvi 2>/dev/null || echo unknown)," \
    "mg: $(dpkg-query -W -f '${Version}' mg 2>/dev/null || echo unknown)"
  echo "Runs per cell: $runs (median shown; a cell with a failed run names the failure)," \
    "terminal ${QUEN_BENCH_SIZE:-80x25}"
  echo
  echo "| workload | editor | time (ms) | CPU (ms) | peak RSS (KB) | bytes to terminal | keys | op (ms) | op CPU (ms) |"
  echo "|---|---|---:|---:|---:|---:|---:|---:|---:|"
  awk -F'\t' -v order="$workloads" -v eds="$editors" '
    function field(line, name,   n, i, kv) {
      n = split(line, kv, " ")
      for (i = 1; i <= n; i++) if (index(kv[i], name "=") == 1) return substr(kv[i], length(name) + 2)
      return ""
    }
    function median(list,   a, n, i, j, t) {
      n = split(list, a, " ")
      for (i = 2; i <= n; i++) for (j = i; j > 1 && a[j - 1] + 0 > a[j] + 0; j--) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
      return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
    }
    {
      k = $1 SUBSEP $2
      st = field($4, "status")
      if (st != "ok") {
        nbad[k]++
        bad[k] = st (field($4, "step") != "" ? " at line " field($4, "step") : "")
      }
      else {
        t[k] = t[k] " " field($4, "time_ms"); c[k] = c[k] " " field($4, "cpu_ms")
        m[k] = m[k] " " field($4, "rss_kb")
        b[k] = b[k] " " field($4, "bytes"); ky[k] = field($4, "keys")
        if (field($4, "op_ms") != "") { o[k] = o[k] " " field($4, "op_ms"); oc[k] = oc[k] " " field($4, "op_cpu_ms") }
      }
    }
    END {
      nw = split(order, W, " "); ne = split(eds, E, " ")
      for (i = 1; i <= nw; i++) for (j = 1; j <= ne; j++) {
        k = W[i] SUBSEP E[j]
        note = (k in bad) ? sprintf(" (%d failed: %s)", nbad[k], bad[k]) : ""
        if (!(k in t) && !(k in bad)) continue
        if (!(k in t)) printf "| %s | %s | failed%s | | | | | | |\n", W[i], E[j], note
        else printf "| %s | %s | %.1f%s | %.1f | %d | %d | %d | %s | %s |\n", W[i], E[j], median(t[k]), note,
          median(c[k]), median(m[k]), median(b[k]), ky[k],
          (k in o) ? sprintf("%.1f", median(o[k])) : "", (k in oc) ? sprintf("%.1f", median(oc[k])) : ""
      }
    }' "$tsv"
} >"$md"
cat "$md"
