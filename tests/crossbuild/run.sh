#!/bin/sh
# Builds the bit digest program with several optimisation levels, target
# flags and compilers, and fails unless every build prints the same lines as
# each other and as expected.txt, the digests of the results as they were
# reviewed. A change that is meant to change results rewrites that file:
#   QUARNEL_UPDATE_DIGESTS=1 sh tests/crossbuild/run.sh
set -u
top=$(cd "$(dirname "$0")/../.." && pwd)
out="$top/build/crossbuild"
mkdir -p "$out"
cd "$top" || exit 2
core_flags=$(sh tools/core.sh flags) && core=$(sh tools/core.sh sources) || exit 2
sources="tests/crossbuild/bits_dump.cpp $core src/console_stderr.cpp"
builds="g++:-O0 g++:-O2 g++:-O3_-march=native clang++:-O2 clang++:-O3_-march=native"
passed=0
failed=0
reference=""
for b in $builds; do
  cxx=${b%%:*}
  flags=$(echo "${b#*:}" | tr '_' ' ')
  command -v "$cxx" >/dev/null 2>&1 || { echo "crossbuild: $cxx not found, skipped"; continue; }
  name=$(echo "$b" | sed 's/+/x/g; s/[^A-Za-z0-9]/_/g')
  if ! $cxx -std=c++17 $flags $core_flags -Iinclude -Isrc $sources \
      -o "$out/$name" 2>"$out/$name.log"; then
    echo "crossbuild: $cxx $flags failed to compile"; cat "$out/$name.log"; failed=$((failed + 1)); continue
  fi
  "$out/$name" >"$out/$name.txt"
  if [ -z "$reference" ]; then
    reference="$out/$name.txt"; passed=$((passed + 1))
    echo "crossbuild: $cxx $flags: reference, $(wc -l <"$reference") results"
  elif cmp -s "$reference" "$out/$name.txt"; then
    passed=$((passed + 1)); echo "crossbuild: $cxx $flags: identical bits"
  else
    failed=$((failed + 1)); echo "crossbuild: $cxx $flags: DIFFERENT bits"
    diff "$reference" "$out/$name.txt" | head -n 10
  fi
done
expected="$top/tests/crossbuild/expected.txt"
if [ -n "$reference" ] && [ "${QUARNEL_UPDATE_DIGESTS:-0}" = 1 ]; then
  cp "$reference" "$expected"; echo "crossbuild: expected.txt rewritten"
elif [ -n "$reference" ] && cmp -s "$reference" "$expected"; then
  passed=$((passed + 1)); echo "crossbuild: results as expected.txt records them"
else
  failed=$((failed + 1)); echo "crossbuild: results differ from expected.txt"
  diff "$expected" "$reference" | head -n 10
fi
echo "crossbuild: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
