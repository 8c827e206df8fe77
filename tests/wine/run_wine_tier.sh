#!/bin/sh
# The Wine tier: the real trailmark.j5p end to end in the simulated host,
# a 32-bit Windows program run under Wine.
#
#   tests/wine/run_wine_tier.sh [WIN32_BUILD_DIR]     (default build/wine-win32)
#
# Prepares the machine with tools/wine/setup.sh (as root), builds the plugin
# and the example plugin in WIN32_BUILD_DIR and the tier's programs in
# WIN32_BUILD_DIR/wine-tier, copies them into a temporary folder and runs
# each mode of trailmark_wine_host.exe through tools/wine/run.sh:
#   main      apply, RP4 and GST saves, restores and loads, thunk state
#   registry  with a version.dll registry beside the exe
#   diskfull  on a small tmpfs volume the script mounts (skipped when it cannot)
#   relocated main's scenarios with the DLL's preferred base range taken
#   sharing   saves, restores and loads while another handle holds the file
# WINE_TIER_KERNEL32=1 also prints how Wine's kernel32 answers the calls the
# plugin makes (informational).
#
# Exit status: 0 when every mode passed, or when the tier cannot be set up
# here (one line says why); 1 when a mode failed; 2 when the build failed.

set -u

root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build/wine-win32}
case $build in /*) ;; *) build=$(pwd)/$build ;; esac
timeout_s=${WINE_TIMEOUT:-180}
export WINE_TIMEOUT=$timeout_s

log=$(mktemp "${TMPDIR:-/tmp}/wine-tier-setup.XXXXXX")
if ! "$root/tools/wine/setup.sh" >"$log" 2>&1; then
    echo "wine tier skipped: tools/wine/setup.sh failed: $(tail -n 1 "$log")"
    rm -f "$log"
    exit 0
fi
rm -f "$log"

echo "== building in $build"
if [ ! -f "$build/CMakeCache.txt" ]; then
    (cd "$root" && cmake --preset win32 -B "$build" >/dev/null) || { echo "wine tier: configuring $build failed"; exit 2; }
fi
cmake --build "$build" -j2 --target trailmark example_sections >/dev/null ||
    { echo "wine tier: building trailmark.j5p failed"; exit 2; }
if [ ! -f "$build/wine-tier/CMakeCache.txt" ]; then
    cmake -S "$root/tests/wine" -B "$build/wine-tier" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$root/release/toolchain-mingw-w64-i686.cmake" >/dev/null ||
        { echo "wine tier: configuring $build/wine-tier failed"; exit 2; }
fi
cmake --build "$build/wine-tier" -j2 >/dev/null || { echo "wine tier: building the host program failed"; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/wine-tier.XXXXXX") || exit 2
full=$work/full
cleanup() {
    mountpoint -q "$full" 2>/dev/null && umount "$full"
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# One folder per run: the registry's version.dll only beside the exe that
# is meant to find it.
for mode in main registry diskfull kernel32; do
    mkdir -p "$work/$mode/files"
    cp "$build/wine-tier/trailmark_wine_host.exe" "$build/trailmark.j5p" \
        "$build/examples/example_sections.dll" "$work/$mode/" || exit 2
done
cp "$build/wine-tier/version.dll" "$work/registry/" || exit 2

windows_path() { printf 'Z:%s' "$1" | tr / '\\'; }

failed=0
summary=
# run_mode MODE DIR [more arguments]: one run of the host program.
run_mode() {
    mode=$1
    shift
    echo "== $mode"
    start=$(date +%s)
    "$root/tools/wine/run.sh" "$work/$mode/trailmark_wine_host.exe" "$mode" "$@"
    status=$?
    took=$(($(date +%s) - start))
    if [ $status -eq 0 ]; then
        summary="$summary
  $mode: passed (${took}s)"
    else
        summary="$summary
  $mode: FAILED, status $status (${took}s)"
        failed=1
    fi
}

run_mode main "$(windows_path "$work/main/files")"

# A real loader module must win over Wine's own version.dll, as on Windows
# where the exe's folder comes first.
WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d;version=n,b" \
    run_mode registry "$(windows_path "$work/registry/files")"

mkdir -p "$full"
if why=$(mount -t tmpfs -o size=2m tmpfs "$full" 2>&1); then
    run_mode diskfull "$(windows_path "$full")"
else
    echo "== diskfull"
    echo "SKIP diskfull: cannot mount a small tmpfs volume at $full (${why:-not permitted})"
    summary="$summary
  diskfull: skipped (no tmpfs mount)"
fi

# The DLL relocated by the loader, and files held by another handle: each
# mode in a folder of its own, like the ones above.
for mode in relocated sharing; do
    mkdir -p "$work/$mode/files"
    cp "$build/wine-tier/trailmark_wine_host.exe" "$build/trailmark.j5p" \
        "$build/examples/example_sections.dll" "$work/$mode/" || exit 2
    run_mode $mode "$(windows_path "$work/$mode/files")"
done

if [ "${WINE_TIER_KERNEL32:-0}" = 1 ]; then
    echo "== kernel32 (informational)"
    if mountpoint -q "$full"; then
        "$root/tools/wine/run.sh" "$work/kernel32/trailmark_wine_host.exe" kernel32 \
            "$(windows_path "$work/kernel32/files")" "$(windows_path "$full")"
    else
        "$root/tools/wine/run.sh" "$work/kernel32/trailmark_wine_host.exe" kernel32 \
            "$(windows_path "$work/kernel32/files")"
    fi
fi

echo "== wine tier:$summary"
exit $failed
