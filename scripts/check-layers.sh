#!/usr/bin/env bash
# Fails when a file of a layer includes a header of a layer it may not use:
# the allowed includes are the table "Which layer may include which" in
# docs/architecture.md, between its two layer-table markers. A folder with
# sources that the table does not name fails too.
set -euo pipefail
cd "$(dirname "$0")/.."
doc=docs/architecture.md

# "layer allowed..." per row: the folders in backticks of the first two
# columns, without their slashes. A header named in full (`screen/numbers.h`)
# allows that header alone of its folder.
table=$(sed -n '/<!-- layer table -->/,/<!-- end of layer table -->/p' "$doc" |
  awk -F'|' '/^\| *`/ {
    line = ""
    for (c = 2; c <= 3; c++) {
      n = split($c, parts, "`")
      for (i = 2; i <= n; i += 2) { sub(/\/$/, "", parts[i]); line = line " " parts[i] }
    }
    print substr(line, 2)
  }')
if [ -z "$table" ]; then
  echo "layers: no layer table in $doc" >&2
  exit 1
fi

status=0
declare -A allowed
while read -r layer rest; do
  allowed[$layer]=" $layer $rest "
done <<<"$table"

# Every folder of the program's sources is a layer of the table.
for dir in */; do
  dir=${dir%/}
  case $dir in tests | bench | docs | scripts | build*) continue ;; esac
  compgen -G "$dir/*.cpp" >/dev/null || compgen -G "$dir/*.h" >/dev/null || continue
  if [ -z "${allowed[$dir]+set}" ]; then
    echo "layers: $dir/ is not in the table of $doc" >&2
    status=1
  fi
done

for layer in "${!allowed[@]}"; do
  for file in "$layer"/*.cpp "$layer"/*.h; do
    [ -e "$file" ] || continue
    while IFS=: read -r lineno text; do
      header=${text#*\"}
      header=${header%%\"*}
      target=${header%%/*}
      case ${allowed[$layer]} in
        *" $target "* | *" $header "*) ;;
        *)
          echo "$file:$lineno: $layer/ may not include $target/ ($text)" >&2
          status=1
          ;;
      esac
    done < <(grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"]*/' "$file" || true)
  done
done
[ $status -eq 0 ] && echo "layers: every include goes down the table of $doc"
exit $status
