#!/bin/sh
# Every code block of the authors' guide compiles as the guide says: each
# ```c block as C99 and as C++98, each ```cpp block as C++11, with MinGW-w64
# and warnings as errors, against the public headers. A block without an
# #include line is a declaration or a fragment of the text around it and
# gets the headers in front. A block that defines J5_Apply is a whole
# plugin: it is linked as a DLL, in both languages, and must export the
# loader's four names unmangled.
#
#   tests/release/guide_code.sh GUIDE.md HEADER_DIR
#
# Exit status: 0 passed, 1 a block failed, 2 set-up failed.
set -u
guide=$1
headers=$2
cc=${MINGW_GCC:-i686-w64-mingw32-gcc}
cxx=${MINGW_GXX:-i686-w64-mingw32-g++}
objdump=${OBJDUMP:-i686-w64-mingw32-objdump}
work=$(mktemp -d "${TMPDIR:-/tmp}/guide-code.XXXXXX") || exit 2
trap 'rm -rf "$work"' EXIT

# Blocks into $work/block-N.c or .cpp, numbered in the guide's order.
awk -v dir="$work" '
    /^```(c|cpp)$/ { n += 1; ext = substr($0, 4); file = sprintf("%s/block-%02d.%s", dir, n, ext); inside = 1; next }
    /^```/ { inside = 0; next }
    inside { print > file }
' "$guide"
blocks=$(ls "$work" | grep '^block-' | sort)
[ -n "$blocks" ] || { echo "no c or cpp code blocks in $guide"; exit 2; }

prelude='#include <windows.h>
#include "trailmark_bytes.h"
#include "trailmark_loader.h"
#include "trailmark_sections.h"'
warnings="-Wall -Wextra -Werror -pedantic-errors -Wno-unused-function"
want_exports="J5_Apply j5_def_count j5_def_table j5_manifest_data"

fail=0
checked=0
for b in $blocks; do
    src=$work/$b
    line=$(awk -v want="$(echo "$b" | sed 's/block-0*\([0-9]*\)\..*/\1/')" \
        '/^```(c|cpp)$/ { n += 1; if (n == want) { print NR; exit } }' "$guide")
    if ! grep -q '^#include' "$src"; then
        { printf '%s\n' "$prelude"; cat "$src"; } >"$src.tmp" && mv "$src.tmp" "$src"
    fi
    case $b in
    *.c) langs="c99 c++98" ;;
    *.cpp) langs="c++11" ;;
    esac
    for lang in $langs; do
        case $lang in
        c99) compile="$cc -std=c99" ;;
        *) compile="$cxx -x c++ -std=$lang" ;;
        esac
        obj=$work/${b%.*}-$lang.o
        # shellcheck disable=SC2086 # the flags are words
        if ! $compile $warnings -I"$headers" -c "$src" -o "$obj" 2>"$work/out"; then
            echo "FAIL the block at $guide:$line does not compile as $lang:"
            sed 's/^/  /' "$work/out"
            fail=1
            continue
        fi
        checked=$((checked + 1))
        grep -q 'J5_Apply(const j5_apply_ctx' "$src" || continue
        dll=$work/${b%.*}-$lang.dll
        if ! $cxx -shared -static-libgcc -static-libstdc++ -o "$dll" "$obj" 2>"$work/out"; then
            echo "FAIL the plugin at $guide:$line does not link as $lang:"; sed 's/^/  /' "$work/out"; fail=1; continue
        fi
        exports=$($objdump -p "$dll" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/{/Table/d;s/^.*\] //p;}' | LC_ALL=C sort | tr '\n' ' ')
        [ "$exports" = "$want_exports " ] ||
            { echo "FAIL the plugin at $guide:$line built as $lang exports: $exports"; fail=1; }
    done
done
[ $fail -eq 0 ] && echo "every code block of $(basename "$guide") compiles ($checked compilations); its plugins export the loader's names"
exit $fail
