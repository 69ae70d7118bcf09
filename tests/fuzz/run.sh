#!/bin/sh
# Builds every libFuzzer harness into build/fuzz/ and runs each for SECONDS
# seconds (default 60), all at once, on a scratch copy of its committed seed
# corpus in tests/fuzz/corpus/<harness>/, so the runs never grow the
# committed corpus. A harness is rebuilt only when a source is newer than its
# binary. Prints one line per harness and then "fuzz: N passed, M failed";
# exits non-zero when a harness fails to build or finds a fault, whose input
# is kept as build/fuzz/artifacts/<harness>-crash-* (or -timeout-, -oom-).
#
# Usage: sh tests/fuzz/run.sh [SECONDS]
set -u

seconds=${1:-60}
case $seconds in
'' | *[!0-9]*)
    echo "usage: sh tests/fuzz/run.sh [SECONDS]" >&2
    exit 2
    ;;
esac

root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root" || exit 2
out=build/fuzz
mkdir -p "$out/artifacts" "$out/work"

CXX=${CXX:-clang++}
flags="-std=c++17 -g -O1 $(sh tools/core.sh flags) -fsanitize=fuzzer,address,undefined
  -fno-sanitize-recover=all -Wall -Wextra -Iinclude -Isrc"
core="$(sh tools/core.sh sources) src/console_stderr.cpp"
harnesses="kernels loexp call_loexp initial_simplex sfit0 sfit"

# Newer than the binary: the harness, the shared fuzz headers, the core and
# its lists of sources and flags.
stale() {
    [ -x "$out/$1" ] || return 0
    [ -n "$(find tests/fuzz src include tools -newer "$out/$1" \
        \( -name '*.cpp' -o -name '*.h' -o -name 'core-*.txt' \) 2>/dev/null | head -n 1)" ]
}

# Builds, all at once.
for h in $harnesses; do
    if stale "$h"; then
        # shellcheck disable=SC2086
        $CXX $flags "tests/fuzz/${h}_fuzz.cpp" $core -o "$out/$h" \
            >"$out/$h.build.log" 2>&1 &
        eval "build_$h=$!"
    else
        eval "build_$h="
    fi
done

# Runs, all at once, each on a scratch copy of its corpus.
for h in $harnesses; do
    eval "pid=\$build_$h"
    if [ -n "$pid" ] && ! wait "$pid"; then
        rm -f "$out/$h"
        eval "run_$h=build"
        continue
    fi
    work="$out/work/$h"
    rm -rf "$work"
    mkdir -p "$work"
    if [ -d "tests/fuzz/corpus/$h" ]; then
        cp tests/fuzz/corpus/"$h"/* "$work"/ 2>/dev/null
    fi
    rm -f "$out/artifacts/$h"-*
    "$out/$h" -max_total_time="$seconds" -timeout=5 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$out/artifacts/$h-" "$work" \
        >"$out/$h.log" 2>&1 &
    eval "run_$h=$!"
done

passed=0
failed=0
for h in $harnesses; do
    eval "pid=\$run_$h"
    if [ "$pid" = build ]; then
        echo "fuzz $h: FAILED to build (see $out/$h.build.log)"
        failed=$((failed + 1))
        continue
    fi
    if wait "$pid"; then
        runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$out/$h.log" | tail -n 1)
        echo "fuzz $h: ok, ${runs:-?} runs in ${seconds} s"
        passed=$((passed + 1))
    else
        reason=$(grep -m 1 -E 'fuzz check failed|ERROR: |runtime error' "$out/$h.log")
        artifact=$(ls "$out/artifacts/$h"-* 2>/dev/null | head -n 1)
        echo "fuzz $h: FAILED: ${reason:-see log}; input ${artifact:-none}; log $out/$h.log"
        failed=$((failed + 1))
    fi
done

echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
