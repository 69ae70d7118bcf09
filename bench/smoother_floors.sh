#!/bin/sh
# Builds bench/smoother_floors.cpp against the library of an earlier version
# and of the working tree (g++ -O2, the core's flags) and runs them in turns,
# twice each, so that both meet the same machine; prints the tables.
#   sh bench/smoother_floors.sh BASE [repetitions]
# BASE is a commit of this repository or the directory of a source tree.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
[ $# -ge 1 ] || { echo "usage: sh bench/smoother_floors.sh BASE [repetitions]" >&2; exit 2; }
base=$1
reps=${2:-7}
out="$top/build/smoother_floors"
rm -rf "$out" && mkdir -p "$out/tree"
if [ -d "$base" ]; then
  tree=$(cd "$base" && pwd)
  label=$base
else
  git -C "$top" archive "$base" | tar -x -C "$out/tree"
  tree="$out/tree"
  label=$(git -C "$top" rev-parse --short "$base")
fi
build() {
  # shellcheck disable=SC2046
  g++ -std=c++17 -O2 -DNDEBUG $(sh "$1/tools/core.sh" flags) -I"$1/include" -I"$1/src" \
    "$top/bench/smoother_floors.cpp" $(sh "$1/tools/core.sh" sources | sed "s|^src/|$1/src/|") \
    "$1/src/console_stderr.cpp" -o "$2"
}
build "$tree" "$out/before"
build "$top" "$out/after"
for round in 1 2; do
  "$out/before" "before ($label), round $round" "$reps"
  "$out/after" "after, round $round" "$reps"
done
