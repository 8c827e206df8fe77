#!/bin/sh
# Runs a Windows test program under Wine, or skips it (status 77) when Wine
# cannot run programs on this machine.
#   tests/inspect/wine_or_skip.sh RUN.SH PROGRAM.exe [ARGS...]
run=$1
shift
command -v wine >/dev/null 2>&1 || { echo "SKIP: wine is not installed"; exit 77; }
grep -qs '^enabled' /proc/sys/fs/binfmt_misc/qemu-i386 ||
    { echo "SKIP: no qemu-i386 binfmt handler for Wine's loader (tools/wine/setup.sh)"; exit 77; }
exec "$run" "$@"
