#!/bin/sh
# Builds bench/axis_kernel.cpp with the core (g++ -O2, the core's flags) and
# runs it: the cost of smooth_fit_axis against smooth_fit and the bandwidth,
# the kernel's width in x, the distance from the direct sum.
#   sh bench/axis_kernel.sh [repetitions]
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
out="$top/build/axis_kernel"
mkdir -p "$out"
cd "$top"
# shellcheck disable=SC2046
g++ -std=c++17 -O2 -DNDEBUG $(sh tools/core.sh flags) -Iinclude -Isrc bench/axis_kernel.cpp \
  $(sh tools/core.sh sources) src/console_stderr.cpp -pthread -o "$out/axis_kernel"
"$out/axis_kernel" "${1:-5}"
