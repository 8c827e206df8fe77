#!/bin/sh
# Builds the release ZIP twice from this source tree, in two fresh build
# folders of different depth, with different time zones and umasks, and
# checks that the two ZIPs are byte for byte the same.
#
#   tests/release/reproducible.sh [WORK_DIR]
#
# WORK_DIR (default: a new temporary folder, removed afterwards) receives the
# two build folders.
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
if [ $# -ge 1 ]; then
    work=$1
    mkdir -p "$work" || exit 2
    keep=1
else
    work=$(mktemp -d "${TMPDIR:-/tmp}/release-twice.XXXXXX") || exit 2
    keep=0
fi
cleanup() { [ $keep = 1 ] || rm -rf "$work"; }
trap cleanup EXIT

# build_package DIR TZ UMASK: configure with the win32 preset in DIR and
# run the package target there; prints the ZIP's path.
build_package() {
    (
        umask "$3"
        if [ -n "$2" ]; then TZ=$2; export TZ; else unset TZ; fi
        cd "$root" &&
            cmake --preset win32 -B "$1" >"$1.log" 2>&1 &&
            cmake --build "$1" -j2 --target package >>"$1.log" 2>&1
    ) || { echo "building the package in $1 failed; the end of its log:"; tail -n 20 "$1.log"; return 1; }
}

one=$work/one
two=$work/second/build-folder
mkdir -p "$work/second"
build_package "$one" "" 022 || exit 1
build_package "$two" EST5EDT 077 || exit 1

zip_one=$(ls "$one"/trailmark-*-win32.zip 2>/dev/null)
zip_two=$(ls "$two"/trailmark-*-win32.zip 2>/dev/null)
if [ -z "$zip_one" ] || [ -z "$zip_two" ]; then
    echo "no trailmark-*-win32.zip in $one or $two"; exit 1
fi
if [ "$(basename "$zip_one")" != "$(basename "$zip_two")" ]; then
    echo "the packages are named differently: $(basename "$zip_one") and $(basename "$zip_two")"; exit 1
fi
if cmp -s "$zip_one" "$zip_two"; then
    echo "$(basename "$zip_one"): the same $(wc -c <"$zip_one") bytes from both build folders"
    exit 0
fi

echo "$(basename "$zip_one") differs between the two build folders"
mkdir -p "$work/unpacked-one" "$work/unpacked-two"
(cd "$work/unpacked-one" && cmake -E tar xf "$zip_one")
(cd "$work/unpacked-two" && cmake -E tar xf "$zip_two")
diff -r "$work/unpacked-one" "$work/unpacked-two" >/dev/null &&
    echo "  (the files are the same: the archive's own entries differ)"
diff -r "$work/unpacked-one" "$work/unpacked-two" | sed 's/^/  /' | head -n 20
exit 1
