#!/usr/bin/env bash
# Runs every test tier: the real DLL (win32) and its checks, all 32-bit tests
# under qemu-i386 with ASan and UBSan (linux32), a bounded fuzzing run
# (native), and the real DLL under Wine when that tier can be set up.
# Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
tools/install-deps.sh test

step() { printf '\n== %s\n' "$*"; }

step "win32: trailmark.j5p"
cmake --preset win32 >/dev/null
cmake --build --preset win32 -j2

step "linux32: build and run the tests under qemu-i386"
cmake --preset linux32 >/dev/null
cmake --build --preset linux32 -j2
ctest --preset linux32 -j2

step "native: fuzzers (${FUZZ_SECONDS:-60} s in all)"
cmake --preset native >/dev/null
cmake --build --preset native -j2
FUZZ_SECONDS=${FUZZ_SECONDS:-60} FUZZ_ARTIFACTS="$root/build/native/fuzz-artifacts" \
    tests/fuzz/run.sh build/native

if [ -x tests/wine/run_wine_tier.sh ]; then
    step "Wine: the real DLL end to end"
    tests/wine/run_wine_tier.sh "$root/build/win32"
fi

step "win32: the release package (unpacked, under Wine, from an outside project, built twice)"
ctest --preset win32

step "all tests passed"
