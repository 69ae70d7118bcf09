#!/bin/sh
# Builds the concurrency test with ThreadSanitizer into build/tsan/ and runs
# it: the entry points called from eight threads at once on distinct arrays
# must show no data race and the bits of serial calls. Prints the test's
# output and then "tsan: 1 passed, 0 failed" or "tsan: 0 passed, 1 failed".
#
# Usage: sh tests/concurrency/tsan.sh
set -u

root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root" || exit 2
out=build/tsan
mkdir -p "$out"

CXX=${CXX:-clang++}
flags=$(sh tools/core.sh flags) && core=$(sh tools/core.sh sources) || exit 2
# shellcheck disable=SC2086
if ! $CXX -std=c++17 -g -O1 $flags -fsanitize=thread -Iinclude -Isrc -Itests/cpp \
    tests/cpp/concurrency_test.cpp $core src/console_stderr.cpp \
    -lgtest_main -lgtest -pthread -o "$out/concurrency_test" \
    >"$out/build.log" 2>&1; then
    cat "$out/build.log"
    echo "tsan: 0 passed, 1 failed"
    exit 1
fi

# A report makes the run fail even when every expectation held.
if TSAN_OPTIONS="halt_on_error=1 exitcode=66 ${TSAN_OPTIONS:-}" \
    "$out/concurrency_test" --gtest_filter='Concurrency*'; then
    echo "tsan: 1 passed, 0 failed"
else
    echo "tsan: 0 passed, 1 failed"
    exit 1
fi
