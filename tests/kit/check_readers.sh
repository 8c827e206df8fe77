#!/bin/sh
# Readers that fail only on what players' files hold, as authors meet them:
# the release ZIP unpacked, its trailmark-host.exe under Wine, on the
# plugins of tests/kit/readers.c. A migration branch for an older build's
# version fails reader-fuzz on a case under that version; a write into
# the view fails every scenario that hands the reader its section, and
# reader-fuzz keeps the case for --replay, which fails the same way; a
# reader-only section's reader that trusts its length fails reader-fuzz on
# a case made for it; a reader that trusts a count its sibling section
# read fails reader-fuzz on a sibling case, naming it.
#
#   tests/kit/check_readers.sh ZIP KIT_PLUGIN_DIR
#
# Exit status: 0 passed, 1 failed, 2 set-up failed, 77 Wine cannot run here.
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
zip=$1
plugins=$2
check=kit-readers
. "$root/tests/kit/unpacked_kit.sh"
mkdir -p "$work/kit" "$work/cases" && cp "$plugins"/kit_readers_*.dll "$work/kit/" || exit 2
kit() { windows_path "$work/kit/$1"; }

fail=0
for row in "migrates kit_readers_migrates.dll" "view-rp4 kit_readers_view_rp4.dll" "view-gst kit_readers_view_gst.dll" \
    "old-rp4 kit_readers_old_rp4.dll" "old-gst kit_readers_old_gst.dll" \
    "sibling-rp4 kit_readers_sibling_rp4.dll" "sibling-gst kit_readers_sibling_gst.dll"; do
    set -- $row
    name=$1 plugin=$2
    mkdir -p "$work/cases/$name" || exit 2
    "$root/tools/wine/run.sh" "$pkg/trailmark-host.exe" --json --saves 3 --fuzz 40 --dir "$(windows_path "$work/cases/$name")" \
        "$(kit "$plugin")" >"$work/$name.out" 2>"$work/$name.err"
    status=$?
    if [ $status -ne 1 ]; then
        echo "FAIL kit readers $name: exit status $status, expected 1"
        tr -d '\r' <"$work/$name.err" | tail -n 20 | sed 's/^/  /'
        fail=1
        continue
    fi
    python3 "$root/tests/kit/check_readers.py" "$name" "$work/$name.out" || fail=1
done

# The write into the view found in a reader-fuzz case: its file stays, and
# --replay runs the case again with the same finding.
case_file=$(ls "$work/cases/view-rp4" | grep '^reader-fuzz-.*\.rp4$' | head -n 1)
if [ -z "$case_file" ]; then
    echo "FAIL kit readers: view-rp4 left no case file in --dir: $(ls "$work/cases/view-rp4")"
    fail=1
else
    "$root/tools/wine/run.sh" "$pkg/trailmark-host.exe" --replay "$(windows_path "$work/cases/view-rp4/$case_file")" \
        "$(kit kit_readers_view_rp4.dll)" >"$work/replay.out" 2>"$work/replay.err"
    status=$?
    tr -d '\r' <"$work/replay.out" | grep -q '^FAIL reader-fuzz: reader-fuzz rp4 reader readers\.notes replaying .*: the reader of rp4 section readers\.notes of kit_readers_view_rp4\.dll writes into its view: ' ||
        { echo "FAIL kit readers replay (exit status $status): $(tr -d '\r' <"$work/replay.out" | grep '^FAIL' | head -n 1)"; fail=1; }
fi
[ $fail -eq 0 ] && echo "kit readers: all cases as expected"
exit $fail
