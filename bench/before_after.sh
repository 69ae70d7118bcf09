#!/bin/sh
# Builds bench/before_after.cpp against the library of an earlier commit and
# of the working tree, and runs the two alternately, twice each, so that both
# are measured in the same conditions.
#   sh bench/before_after.sh [COMMIT]   (default: the last commit before the
#                                        speed-ups, 3fcd9d0)
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
commit=${1:-3fcd9d0}
out="$top/build/before_after"
rm -rf "$out" && mkdir -p "$out"
git -C "$top" worktree add -q --detach "$out/tree" "$commit"
trap 'git -C "$top" worktree remove --force "$out/tree"' EXIT
build() {
  g++ -std=c++17 -O2 -ffp-contract=off -I"$1/include" -I"$1/src" "$top/bench/before_after.cpp" \
    "$1"/src/kernels/*.cpp "$1"/src/smooth/*.cpp "$1"/src/simplex/*.cpp "$1/src/console_stderr.cpp" \
    -o "$2"
}
build "$out/tree" "$out/before"
build "$top" "$out/after"
for round in 1 2; do
  "$out/before" "before ($commit)"
  "$out/after" "after"
done
