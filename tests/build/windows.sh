#!/bin/sh
# The Windows build, checked on Linux: builds the package's source tarball as
# R CMD build does, runs configure.win and configure in copies of it, and
# fails unless src/Makevars.win names every object, include path and flag of
# src/Makevars and every core source of tools/core-sources.txt (each present
# in the tarball), compiles with every flag of tools/core-flags.txt and the
# visibility flag, and src/quarnel-win.def exports exactly R_init_quarnel and
# the entry points of include/quarnel.h; then, when the MinGW-w64 cross
# compiler is installed, builds the DLL from them (see below). Prints each
# fault, then "windows: 1 passed, 0 failed" or "windows: 0 passed, 1 failed".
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

# The build itself, with the MinGW-w64 cross compiler when it is installed:
# every object of Makevars.win compiled with its flags (and R's for Rtools,
# against this R's headers), then linked as R links a package DLL, with
# quarnel-win.def, against an import library of the R functions r_glue.o
# calls; the DLL must export exactly R_init_quarnel and the entry points.
wincxx=${WIN_CXX:-x86_64-w64-mingw32-g++-posix}
if command -v "$wincxx" >/dev/null 2>&1; then
  src="$out/win/quarnel/src"
  prefix=${wincxx%g++*}
  flags="-std=gnu++17 -O2 -Wall -mfpmath=sse -msse2 -mstackrealign $(R CMD config --cppflags)
    $(sed -n 's/^PKG_CPPFLAGS *= *//p' "$win") $(sed -n 's/^PKG_CXXFLAGS *= *//p' "$win" |
      sed 's/\$(CXX_VISIBILITY)//')"
  pids=""
  for o in $(cat "$out/win.OBJECTS"); do
    # shellcheck disable=SC2086
    (cd "$src" && $wincxx $flags -c "${o%.o}.cpp" -o "$o" >"$o.log" 2>&1) &
    pids="$pids $!"
  done
  compiled=1
  for pid in $pids; do wait "$pid" || compiled=0; done
  if [ "$compiled" = 1 ]; then
    # shellcheck disable=SC2046
    (cd "$src" && "${prefix}nm" --defined-only $(cat "$out/win.OBJECTS")) |
      awk 'NF == 3 { print $3 }' | sort -u >"$out/defined"
    { echo "LIBRARY R.dll"; echo EXPORTS; "${prefix}nm" -u "$src/r_glue.o" | awk '{ print $2 }' |
        sort -u | comm -23 - "$out/defined"; } >"$out/R.def"
    "${prefix}dlltool" -d "$out/R.def" -l "$out/libR.dll.a"
    # shellcheck disable=SC2046
    (cd "$src" && $wincxx -shared -s -static-libgcc -static-libstdc++ -o quarnel.dll quarnel-win.def \
      $(cat "$out/win.OBJECTS") -L"$out" -lR >"$out/link.log" 2>&1) || compiled=0
  fi
  if [ "$compiled" = 1 ]; then
    "${prefix}objdump" -p "$src/quarnel.dll" |
      sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' | sed -n 's/^[[:space:]]*\[ *[0-9][0-9]*\] *//p' | sort \
      >"$out/exports.dll"
    check "the DLL does not export exactly R_init_quarnel and the entry points" \
      cmp -s "$out/exports.expected" "$out/exports.dll"
  else
    faults=$((faults + 1))
    echo "windows: the MinGW-w64 build fails:"
    cat "$src"/*.log "$src"/*/*.log "$out/link.log" 2>/dev/null | head -n 30
  fi
else
  echo "windows: $wincxx not found, the DLL not built"
fi

check "cleanup.win leaves generated files" \
  sh -c "cd '$out/win/quarnel' && sh ./cleanup.win && ! ls src/Makevars.win src/quarnel-win.def 2>/dev/null"
finish
