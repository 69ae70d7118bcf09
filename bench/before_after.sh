#!/bin/sh
# Builds bench/before_after.cpp against the library of an earlier version
# and of the working tree, and runs the two alternately, twice each, so that
# both are measured in the same conditions.
#   sh bench/before_after.sh BASE
# BASE is a commit (or tag or branch) of this repository, or the directory
# of an unpacked source tree of the earlier version. A commit missing from a
# shallow clone is fetched alone from origin (git fetch --depth=1, which
# needs its full id); when that fails, the message says what to do.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
if [ $# -ne 1 ]; then
  echo "usage: sh bench/before_after.sh BASE   (a commit, or a source tree's directory)" >&2
  exit 2
fi
base=$1
out="$top/build/before_after"
rm -rf "$out" && mkdir -p "$out/tree"
if [ -d "$base" ]; then
  tree=$(cd "$base" && pwd)
  label=$base
else
  command -v git >/dev/null 2>&1 && git -C "$top" rev-parse --git-dir >/dev/null 2>&1 || {
    echo "before_after: $base is not a directory, and $top is not a git clone to take it from" >&2
    exit 2
  }
  if ! git -C "$top" rev-parse -q --verify "$base^{commit}" >/dev/null; then
    git -C "$top" fetch -q --depth=1 origin "$base" 2>/dev/null &&
      base=$(git -C "$top" rev-parse FETCH_HEAD) || {
      echo "before_after: commit $base is not in this clone and origin did not give it" \
        "(a shallow clone can fetch a commit by its full id only); give the full id, run" \
        "'git fetch --unshallow', or pass the directory of a source tree of that version" >&2
      exit 2
    }
  fi
  git -C "$top" archive "$base" | tar -x -C "$out/tree"
  tree="$out/tree"
  label=$(git -C "$top" rev-parse --short "$base")
fi
# The core's sources and flags in a tree; trees older than tools/core.sh kept
# them in src/kernels, src/smooth and src/simplex and used -ffp-contract=off.
core() {
  if [ -f "$1/tools/core.sh" ]; then
    sh "$1/tools/core.sh" "$2" | sed "s|^src/|$1/src/|"
  elif [ "$2" = flags ]; then
    echo -ffp-contract=off
  else
    ls "$1"/src/kernels/*.cpp "$1"/src/smooth/*.cpp "$1"/src/simplex/*.cpp
  fi
}
build() {
  # shellcheck disable=SC2046
  g++ -std=c++17 -O2 $(core "$1" flags) -I"$1/include" -I"$1/src" "$top/bench/before_after.cpp" \
    $(core "$1" sources) "$1/src/console_stderr.cpp" -o "$2"
}
build "$tree" "$out/before"
build "$top" "$out/after"
for round in 1 2; do
  "$out/before" "before ($label)"
  "$out/after" "after"
done
