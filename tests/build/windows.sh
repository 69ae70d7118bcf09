#!/bin/sh
# The Windows build, checked on Linux: builds the package's source tarball as
# R CMD build does, runs configure.win and configure in copies of it, and
# fails unless src/Makevars.win names every object, include path and flag of
# src/Makevars and every core source of tools/core-sources.txt (each present
# in the tarball), compiles with every flag of tools/core-flags.txt and the
# visibility flag, and src/quarnel-win.def exports exactly R_init_quarnel and
# the entry points of include/quarnel.h. Prints each fault, then
# "windows: 1 passed, 0 failed" or "windows: 0 passed, 1 failed".
#
# Usage: sh tests/build/windows.sh
set -u
top=$(cd "$(dirname "$0")/../.." && pwd)
cd "$top" || exit 2
out="$top/build/windows"
rm -rf "$out" && mkdir -p "$out/unix" "$out/win"
faults=0
check() {  # check DESCRIPTION COMMAND...
  what=$1
  shift
  "$@" || { faults=$((faults + 1)); echo "windows: $what"; }
}
finish() {
  if [ "$faults" -eq 0 ]; then
    echo "windows: 1 passed, 0 failed"
  else
    echo "windows: 0 passed, 1 failed"
    exit 1
  fi
  exit 0
}

if ! (cd "$out" && R CMD build --no-build-vignettes --no-manual "$top" >build.log 2>&1); then
  cat "$out/build.log"
  faults=1
  finish
fi
for t in unix win; do tar -xzf "$out"/quarnel_*.tar.gz -C "$out/$t"; done
check "configure in the tarball" sh -c "cd '$out/unix/quarnel' && sh ./configure >../configure.log 2>&1"
check "configure.win in the tarball" \
  sh -c "cd '$out/win/quarnel' && sh ./configure.win >../configure.log 2>&1"
unix="$out/unix/quarnel/src/Makevars"
win="$out/win/quarnel/src/Makevars.win"
[ -f "$unix" ] && [ -f "$win" ] || { faults=$((faults + 1)); finish; }

# The words of one variable of a Makevars file, one a line, sorted.
words() {
  sed -n "s/^$1 *= *//p" "$2" | tr ' ' '\n' | sed '/^$/d' | sort
}
for v in CXX_STD PKG_CPPFLAGS PKG_CXXFLAGS OBJECTS; do
  words "$v" "$unix" >"$out/unix.$v"
  words "$v" "$win" >"$out/win.$v"
  check "Makevars.win lacks $v words of Makevars: $(comm -23 "$out/unix.$v" "$out/win.$v" | tr '\n' ' ')" \
    test -z "$(comm -23 "$out/unix.$v" "$out/win.$v")"
done
for f in $(sh tools/core.sh flags) '$(CXX_VISIBILITY)'; do
  check "Makevars.win does not compile with $f" grep -qxF -- "$f" "$out/win.PKG_CXXFLAGS"
done
for o in $(sh tools/core.sh objects) r_glue.o; do
  check "Makevars.win does not build $o" grep -qxF "$o" "$out/win.OBJECTS"
done
for o in $(cat "$out/win.OBJECTS"); do
  check "the tarball lacks the source of $o" test -f "$out/win/quarnel/src/${o%.o}.cpp"
done
def="$out/win/quarnel/src/quarnel-win.def"
{ echo R_init_quarnel; sh tools/core.sh exports; } | sort >"$out/exports.expected"
sed -e '1,/^EXPORTS/d' "$def" 2>/dev/null | tr -d ' \r' | sed '/^$/d' | sort >"$out/exports.def"
check "quarnel-win.def does not export exactly R_init_quarnel and the entry points" \
  cmp -s "$out/exports.expected" "$out/exports.def"
check "cleanup.win leaves generated files" \
  sh -c "cd '$out/win/quarnel' && sh ./cleanup.win && ! ls src/Makevars.win src/quarnel-win.def 2>/dev/null"
finish
