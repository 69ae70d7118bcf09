#!/bin/sh
# The shared libraries export only their documented names: the R package's
# quarnel.so R_init_quarnel and the entry points of include/quarnel.h, and
# CMake's libquarnel.so those entry points. Prints what differs, then
# "exports: N passed, M failed", one count per library.
#
# Usage: sh tests/build/exports.sh R_LIBRARY_DIR CMAKE_BUILD_DIR
set -u
[ $# -eq 2 ] || { echo "usage: sh tests/build/exports.sh R_LIBRARY_DIR CMAKE_BUILD_DIR" >&2; exit 2; }
top=$(cd "$(dirname "$0")/../.." && pwd)
out="$top/build/exports"
mkdir -p "$out"
sh "$top/tools/core.sh" exports >"$out/entry-points" || exit 2
passed=0
failed=0
# Each entry point is declared once: a second declaration can drift from
# the documented one.
twice=$(sort "$out/entry-points" | uniq -d)
if [ -n "$twice" ]; then
  echo "exports: declared more than once in include/quarnel.h:"
  echo "$twice" | sed 's/^/  /'
  failed=$((failed + 1))
  sort -u "$out/entry-points" >"$out/entry-points.once"
  mv "$out/entry-points.once" "$out/entry-points"
fi
# compare NAME LIBRARY EXTRA_NAME...
compare() {
  name=$1 lib=$2
  shift 2
  { cat "$out/entry-points"; for e in "$@"; do echo "$e"; done; } | sort >"$out/$name.expected"
  if ! nm -D --defined-only "$lib" >"$out/$name.nm" 2>&1; then
    echo "exports: cannot read $lib: $(head -n 1 "$out/$name.nm")"
    failed=$((failed + 1))
    return
  fi
  awk 'NF == 3 { print $3 }' "$out/$name.nm" | sort >"$out/$name.actual"
  if cmp -s "$out/$name.expected" "$out/$name.actual"; then
    echo "exports: $name: the $(wc -l <"$out/$name.expected") documented names"
    passed=$((passed + 1))
  else
    echo "exports: $name: exported but not documented:"
    comm -13 "$out/$name.expected" "$out/$name.actual" | head -n 20 | sed 's/^/  /'
    echo "exports: $name: documented but not exported:"
    comm -23 "$out/$name.expected" "$out/$name.actual" | sed 's/^/  /'
    failed=$((failed + 1))
  fi
}
compare quarnel.so "$1/quarnel/libs/quarnel.so" R_init_quarnel
compare libquarnel.so "$2/libquarnel.so"
echo "exports: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
