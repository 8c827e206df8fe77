#!/bin/sh
# Run one 32-bit Windows program under Wine in a throw-away prefix.
#
#   tools/wine/run.sh PROGRAM.exe [args...]
#
# Every run gets its own fresh WINEPREFIX (WINEARCH=win32), so no state leaks
# from one test to the next; the run is bounded by WINE_TIMEOUT seconds
# (default 120) and ends with the prefix's wineserver killed and the prefix
# deleted.  The program's exit status is passed through; a timeout gives 124
# (137 if it had to be killed), as from timeout(1); set-up problems give 2.
#
# Booting a new win32 prefix costs ~10 s here, most of it wineboot writing
# ~580 MB of DLLs under qemu.  So the first run boots one pristine prefix
# into a cache and every run starts from a copy of it (~0.7 s).  Set
# WINE_TEMPLATE=0 to boot each prefix from scratch instead.
#
# Needs the machine prepared by tools/wine/setup.sh (as root).

set -u

if [ $# -lt 1 ]; then
    echo "usage: $0 PROGRAM.exe [args...]" >&2
    exit 2
fi
if [ ! -f "$1" ]; then
    echo "run.sh: no such program: $1" >&2
    exit 2
fi
if ! command -v wine >/dev/null 2>&1; then
    echo "run.sh: wine is not installed (run tools/wine/setup.sh as root)" >&2
    exit 2
fi
# The 32-bit Wine loader only starts through the qemu binfmt handler on this
# kernel; report a missing handler plainly rather than as a wine failure.
if ! grep -qs '^enabled' /proc/sys/fs/binfmt_misc/qemu-i386; then
    echo "run.sh: qemu-i386 binfmt handler not registered (run tools/wine/setup.sh)" >&2
    exit 2
fi

timeout_s=${WINE_TIMEOUT:-120}

WINEARCH=win32
WINEDEBUG=${WINEDEBUG:--all}
# No display here: keep Wine away from X, and keep prefix creation from
# trying to install the Mono/Gecko add-ons or desktop menu entries.
DISPLAY=
WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=;winemenubuilder.exe=d}
export WINEARCH WINEDEBUG DISPLAY WINEDLLOVERRIDES

tmp_root=${TMPDIR:-/tmp}
cache=${WINE_CACHE:-$tmp_root/trailmark-wine-$(id -u)}
work=$(mktemp -d "$tmp_root/wine-run.XXXXXX") || exit 2
WINEPREFIX=$work/prefix
# wineserver makes its socket directory under TMPDIR and leaves it behind;
# keep it inside the run's directory so it goes away with the prefix.
TMPDIR=$work/tmp
mkdir -p "$TMPDIR" || exit 2
export WINEPREFIX TMPDIR

cleanup() {
    # The wineserver outlives the program by a few seconds by design; kill
    # it (and anything still attached to it) before removing the prefix.
    wineserver -k >/dev/null 2>&1
    timeout 20 wineserver -w >/dev/null 2>&1
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Boot a pristine prefix into the cache once per Wine version.  Built under a
# lock and renamed into place only when complete, so parallel runs neither
# race nor pick up a half-written prefix.
template() {
    key=$(wine --version 2>/dev/null | tr -d '\n' | tr -c 'A-Za-z0-9._-' '_')
    tpl=$cache/prefix-$key
    [ -d "$tpl" ] && { echo "$tpl"; return 0; }
    mkdir -p "$cache" || return 1
    (
        flock 9 || exit 1
        [ -d "$tpl" ] && exit 0
        build=$cache/build.$$
        rm -rf "$build"
        # wineserver -k still writes the registry out; waiting for the
        # server to wind down by itself would cost ~5 s more.  The
        # "wineserver" file names this build's socket directory, which the
        # copies must not share.
        WINEPREFIX=$build timeout -k 10 "$timeout_s" wine wineboot --init >/dev/null 2>&1
        ok=$?
        WINEPREFIX=$build wineserver -k >/dev/null 2>&1
        WINEPREFIX=$build timeout 20 wineserver -w >/dev/null 2>&1
        [ $ok -eq 0 ] && [ -f "$build/system.reg" ] &&
            rm -f "$build/wineserver" && mv "$build" "$tpl"
        ok=$?
        rm -rf "$build"
        exit $ok
    ) 9>"$cache/lock" || return 1
    echo "$tpl"
}

if [ "${WINE_TEMPLATE:-1}" != 0 ]; then
    if tpl=$(template); then
        cp -a "$tpl" "$WINEPREFIX" || exit 2
    else
        echo "run.sh: could not boot a template prefix; booting this run's prefix directly" >&2
    fi
fi

timeout -k 10 "$timeout_s" wine "$@"
status=$?
if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
    echo "run.sh: $1 did not finish within ${timeout_s}s" >&2
fi
exit "$status"
