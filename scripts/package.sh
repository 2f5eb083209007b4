#!/usr/bin/env bash
# Builds the Debian package (cpack -G DEB), lists it, and installs it into a
# scratch root with dpkg and removes it again, checking that the program and
# its man page (gzipped) and copyright file are what it puts in place and takes
# away.
#
#   scripts/package.sh [BUILD_DIR]
#
# BUILD_DIR is "build" by default, set up as scripts/run.sh sets it up when it
# is not there. The package is left in BUILD_DIR; its name is the last line.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUEN_TESTS=OFF >/dev/null
fi
build=$(cd "$build" && pwd)
cmake --build "$build" --target quen -j "$(nproc)" >/dev/null

scratch=$(mktemp -d "${TMPDIR:-/tmp}/quen-package.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
fail() { echo "package: $*" >&2; exit 1; }

# cpack's own files go to the scratch directory, the package to the build.
(cd "$build" && cpack -G DEB -B "$scratch/cpack" >"$scratch/cpack.log" 2>&1) ||
  { cat "$scratch/cpack.log" >&2; fail "cpack failed"; }
debs=("$scratch"/cpack/*.deb)
[ -f "${debs[0]}" ] && [ ${#debs[@]} -eq 1 ] || fail "cpack made no single .deb"
deb="$build/$(basename "${debs[0]}")"
mv "${debs[0]}" "$deb"

dpkg-deb -I "$deb" | sed -n 's/^ *\(Package\|Version\|Depends\):/&/p'
# The files it holds: the program, its man page and copyright file, nothing else.
files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $NF}' | sort)
echo "$files"
want=$(printf '%s\n' ./usr/bin/quen ./usr/share/doc/quen/copyright ./usr/share/man/man1/quen.1.gz)
[ "$files" = "$want" ] || fail "the package holds other files than ${want//$'\n'/ }"

# Installed into an empty root by dpkg itself (its libraries are the host's:
# their packages are not in that root), then removed again.
root="$scratch/root"
mkdir -p "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/info"
: >"$root/var/lib/dpkg/status"
dpkg_root() { dpkg --root="$root" --force-not-root --force-depends --log=/dev/null "$@"; }
dpkg_root -i "$deb" >"$scratch/dpkg.log" 2>&1 || { cat "$scratch/dpkg.log" >&2; fail "dpkg -i failed"; }
[ -x "$root/usr/bin/quen" ] || fail "no executable usr/bin/quen after the install"
gzip -dc "$root/usr/share/man/man1/quen.1.gz" | cmp -s - "$here/docs/quen.1" ||
  fail "the man page is not docs/quen.1 gzipped"
cmp -s "$root/usr/share/doc/quen/copyright" "$here/docs/copyright" ||
  fail "the copyright file is not docs/copyright"
cmp -s "$root/usr/bin/quen" "$build/quen" || fail "usr/bin/quen is not the built program"
# It runs: without a terminal it says so and ends with status 1.
status=0
out=$(cd "$scratch" && "$root/usr/bin/quen" </dev/null 2>&1) || status=$?
[ $status -eq 1 ] && [ "${out#quen: }" != "$out" ] || fail "the installed quen does not run: $out"
dpkg_root -r quen >"$scratch/dpkg.log" 2>&1 || { cat "$scratch/dpkg.log" >&2; fail "dpkg -r failed"; }
[ ! -e "$root/usr/bin/quen" ] && [ ! -e "$root/usr/share/man/man1/quen.1.gz" ] &&
  [ ! -e "$root/usr/share/doc/quen/copyright" ] ||
  fail "dpkg -r left the files"
echo "installed into a scratch root and removed: ok"
echo "$deb"
