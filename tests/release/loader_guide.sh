#!/bin/sh
# The loader's guide as a loader's author takes it, from the unpacked ZIP:
# every code block of loader-guide.md compiles against the unpacked
# include/ (tests/release/guide_code.sh: C99 and C++98, warnings as
# errors), and so does test_loader.c, a loader written from the guide
# alone; the guide's blocks together build as a loader module, ddraw.dll.
# With --wine the test loader then runs beside the unpacked trailmark.j5p:
# J5_Apply with every write succeeding, with write failing at each call
# from 1 to 9, and with the guide's registry in ddraw.dll, each in a fresh
# process, checked against what the guide says is left; then the registry
# alone: it refuses an entry with one byte changed (J5_Apply returns 0
# there) and a second hook on an entry it hooked, and its pattern test
# follows trailmark's rules.
#
#   tests/release/loader_guide.sh ZIP [--wine]
#
# Exit status: 0 passed, 1 failed, 2 set-up failed, 77 --wine given but
# Wine cannot run programs here.
set -u
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
zip=$1
wine=${2:-}
cc=${MINGW_GCC:-i686-w64-mingw32-gcc}
case $zip in /*) ;; *) zip=$(pwd)/$zip ;; esac
if [ "$wine" = --wine ]; then
    command -v wine >/dev/null 2>&1 || { echo "SKIP: wine is not installed"; exit 77; }
    grep -qs '^enabled' /proc/sys/fs/binfmt_misc/qemu-i386 ||
        { echo "SKIP: no qemu-i386 binfmt handler for Wine's loader (tools/wine/setup.sh)"; exit 77; }
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/loader-guide.XXXXXX") || exit 2
trap 'rm -rf "$work"' EXIT
mkdir "$work/unpacked"
(cd "$work/unpacked" && cmake -E tar xf "$zip") || { echo "FAIL $zip does not unpack"; exit 1; }
pkg=$work/unpacked/$(basename "$zip" .zip)
[ -f "$pkg/loader-guide.md" ] || { echo "FAIL the ZIP has no loader-guide.md"; exit 1; }
tr -d '\r' <"$pkg/loader-guide.md" >"$work/loader-guide.md"

fail=0
sh "$here/guide_code.sh" "$work/loader-guide.md" "$pkg/include" || fail=1
if ! $cc -std=c99 -Wall -Wextra -Werror -pedantic-errors -O2 -I"$pkg/include" -o "$work/test_loader.exe" \
    "$here/test_loader.c" 2>"$work/cc.log"; then
    echo "FAIL test_loader.c does not compile against the unpacked headers:"
    sed 's/^/  /' "$work/cc.log"
    exit 1
fi
# The guide's code, all of it, as the loader module its registry lives in.
awk '/^```c$/ { inside = 1; next } /^```/ { inside = 0; next } inside' "$work/loader-guide.md" >"$work/guide_loader.c"
if ! $cc -std=c99 -Wall -Wextra -Werror -O2 -shared -Wl,--export-all-symbols -I"$pkg/include" \
    -o "$work/ddraw.dll" "$work/guide_loader.c" 2>"$work/cc.log"; then
    echo "FAIL the guide's code blocks do not build together as a loader module:"
    sed 's/^/  /' "$work/cc.log"
    exit 1
fi
if [ "$wine" != --wine ] || [ $fail -ne 0 ]; then
    [ $fail -eq 0 ] && echo "loader-guide.md: its code and the test loader compile against the unpacked headers"
    exit $fail
fi

# Beside the unpacked trailmark.j5p, which it loads from its own folder.
# ddraw.dll is loaded only by the registry case; Wine must take it over its
# own, as Windows takes a DLL from the program's folder.
cp "$work/test_loader.exe" "$work/ddraw.dll" "$pkg/" || exit 2
WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d;ddraw=n,b" \
    "$root/tools/wine/run.sh" "$pkg/test_loader.exe" >"$work/run.log" 2>&1
status=$?
tr -d '\r' <"$work/run.log" | sed 's/^/  /'
[ $status -eq 0 ] || { echo "FAIL the test loader exited $status"; exit 1; }
tr -d '\r' <"$work/run.log" | grep -qx 'passed: J5_Apply from loader-guide.md, cases 0 to 9 and the registry'"'"'s' ||
    { echo "FAIL the test loader gave no verdict"; exit 1; }
echo "loader-guide.md: the unpacked trailmark.j5p leaves what the guide says, with every write, with each failing and through its registry"
