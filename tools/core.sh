#!/bin/sh
# Prints what the builds other than CMake need to know about the core, from
# tools/core-sources.txt and tools/core-flags.txt:
#   sh tools/core.sh sources   the core's sources, as src/kernels/x.cpp
#   sh tools/core.sh objects   their objects relative to src/, for Makevars
#   sh tools/core.sh flags     the flags the core is compiled with
#   sh tools/core.sh exports   the entry points that include/quarnel.h declares
# Paths are relative to the top directory, whatever the working directory.
set -u
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top" || exit 2

# Lines without comments and blanks (and without the carriage returns of a
# checkout with Windows line ends).
entries() {
    tr -d '\r' <"$1" | sed -e 's/#.*//' -e 's/[[:space:]]*$//' -e '/^$/d'
}

sources() {
    entries tools/core-sources.txt | while read -r pattern; do
        for f in src/$pattern; do
            if [ -f "$f" ]; then echo "$f"; fi
        done
    done
}

case ${1:-} in
sources) sources ;;
objects) sources | sed -e 's|^src/||' -e 's|\.cpp$|.o|' ;;
flags) entries tools/core-flags.txt ;;
exports)
    # One declaration a line: QUARNEL_API <type> <name>(...
    names=$(tr -d '\r' <include/quarnel.h | sed -n 's/^QUARNEL_API [^(]*[ *]\([A-Za-z_][A-Za-z0-9_]*\)(.*/\1/p' include/quarnel.h)
    declared=$(grep -c '^QUARNEL_API ' include/quarnel.h)
    if [ "$(echo "$names" | grep -c .)" -ne "$declared" ]; then
        echo "tools/core.sh: a QUARNEL_API declaration in include/quarnel.h does not name its" \
            "function on its first line" >&2
        exit 1
    fi
    echo "$names"
    ;;
*)
    echo "usage: sh tools/core.sh sources|objects|flags|exports" >&2
    exit 2
    ;;
esac
