# Sourced by the kit checks that run trailmark-host as authors do: from
# the release ZIP unpacked, under Wine. With $zip the ZIP and $check the
# check's name, it skips (exit 77) where Wine cannot run, makes the check's
# own folder $work (removed at exit) and goes there (reader-fuzz keeps a
# failing case in the current folder), unpacks the ZIP into it as $pkg, and
# defines windows_path. Exit 2 when that cannot be set up.
command -v wine >/dev/null 2>&1 || { echo "SKIP: wine is not installed"; exit 77; }
grep -qs '^enabled' /proc/sys/fs/binfmt_misc/qemu-i386 || { echo "SKIP: no qemu-i386 binfmt handler"; exit 77; }
work=$(mktemp -d "${TMPDIR:-/tmp}/$check.XXXXXX") || exit 2
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 2
cmake -E tar xf "$zip" || { echo "FAIL $zip does not unpack"; exit 2; }
pkg=$(ls -d "$work"/trailmark-*-win32) || exit 2
windows_path() { printf 'Z:%s' "$1" | tr / '\\'; }
