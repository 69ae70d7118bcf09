#!/bin/sh
# Builds the libFuzzer harness (every .cpp file of tests/fuzz with the core)
# into build/fuzz/harness and runs it for SECONDS seconds (default 60) once
# per row of its table of entry points, all at once, each on a scratch copy
# of the row's committed seed corpus in tests/fuzz/corpus/<row>/, so the runs
# never grow the committed corpus. The harness is rebuilt only when a source
# is newer than it. Prints one line per row and then "fuzz: N passed, M
# failed"; exits non-zero when the harness fails to build or a row finds a
# fault, whose input is kept as build/fuzz/artifacts/<row>-crash-* (or
# -timeout-, -oom-).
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
harness=$out/harness
mkdir -p "$out/artifacts" "$out/work" "$out/obj"

CXX=${CXX:-clang++}
core_flags=$(sh tools/core.sh flags) && core=$(sh tools/core.sh sources) || exit 2
flags="-std=c++17 -g -O1 $core_flags -fsanitize=fuzzer,address,undefined
  -fno-sanitize-recover=all -Wall -Wextra -Iinclude -Isrc"

# Newer than the binary: the harness, the core and its lists of sources and
# flags.
stale() {
    [ -x "$harness" ] || return 0
    [ -n "$(find tests/fuzz src include tools -newer "$harness" \
        \( -name '*.cpp' -o -name '*.h' -o -name 'core-*.txt' \) 2>/dev/null | head -n 1)" ]
}

# Every file compiled at once, then linked.
if stale; then
    rm -f "$harness" "$out"/obj/*.o
    pids=""
    for src in tests/fuzz/*.cpp $core src/console_stderr.cpp; do
        obj="$out/obj/$(echo "$src" | tr '/' '_' | sed 's/\.cpp$/.o/')"
        # shellcheck disable=SC2086
        $CXX $flags -c "$src" -o "$obj" >"$obj.log" 2>&1 &
        pids="$pids $!"
    done
    built=1
    for pid in $pids; do wait "$pid" || built=0; done
    # shellcheck disable=SC2086
    if [ "$built" = 0 ] || ! $CXX $flags "$out"/obj/*.o -o "$harness" >"$out/link.log" 2>&1; then
        cat "$out"/obj/*.log "$out/link.log" 2>/dev/null | grep -v '^$' | head -n 40
        rm -f "$harness"
        echo "fuzz: FAILED to build"
        echo "fuzz: 0 passed, 1 failed"
        exit 1
    fi
fi

rows=$(QUARNEL_FUZZ_ENTRY=list "$harness")

# Runs, all at once, each on a scratch copy of its corpus.
for row in $rows; do
    work="$out/work/$row"
    rm -rf "$work"
    mkdir -p "$work"
    if [ -d "tests/fuzz/corpus/$row" ]; then
        cp tests/fuzz/corpus/"$row"/* "$work"/ 2>/dev/null
    fi
    rm -f "$out/artifacts/$row"-*
    QUARNEL_FUZZ_ENTRY=$row "$harness" -max_total_time="$seconds" -timeout=5 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$out/artifacts/$row-" "$work" \
        >"$out/$row.log" 2>&1 &
    eval "run_$row=$!"
done

passed=0
failed=0
for row in $rows; do
    eval "pid=\$run_$row"
    if wait "$pid"; then
        runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$out/$row.log" | tail -n 1)
        echo "fuzz $row: ok, ${runs:-?} runs in ${seconds} s"
        passed=$((passed + 1))
    else
        reason=$(grep -m 1 -E 'fuzz check failed|ERROR: |runtime error' "$out/$row.log")
        artifact=$(ls "$out/artifacts/$row"-* 2>/dev/null | head -n 1)
        echo "fuzz $row: FAILED: ${reason:-see log}; input ${artifact:-none}; log $out/$row.log"
        failed=$((failed + 1))
    fi
done

echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
