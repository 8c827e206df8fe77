#!/bin/sh
# reader-fuzz's cases reach a reader as the game's restore and load hand a
# section over (tests/kit/handover.c checks each one and crashes when one
# differs): the sound build passes; the build that expects what the game
# never gives fails at the first case, named, and its kept file fails
# again under --replay, through the game's own load. Run as authors run
# it: the release ZIP unpacked, its trailmark-host.exe under Wine.
#
#   tests/kit/check_handover.sh ZIP KIT_PLUGIN_DIR
#
# Exit status: 0 passed, 1 failed, 2 set-up failed, 77 Wine cannot run here.
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
zip=$1
plugins=$2
check=kit-handover
. "$root/tests/kit/unpacked_kit.sh"
mkdir -p "$work/kit" "$work/cases" && cp "$plugins"/kit_handover*.dll "$work/kit/" || exit 2
kit() { windows_path "$work/kit/$1"; }

fail=0
run() {
    name=$1 want=$2
    shift 2
    "$root/tools/wine/run.sh" "$pkg/trailmark-host.exe" "$@" >"$work/$name.out" 2>"$work/$name.err"
    status=$?
    [ $status -eq "$want" ] && return 0
    echo "FAIL kit handover $name: exit status $status, expected $want"
    cat "$work/$name.out" "$work/$name.err" | tr -d '\r' | grep -E "FAIL|handover" | head -n 10 | sed 's/^/  /'
    fail=1
    return 1
}

run sound 0 "$(kit kit_handover.dll)" &&
    for section in "rp4 reader handover.notes" "gst reader handover.state"; do
        tr -d '\r' <"$work/sound.out" | grep -qF "$section: 300 cases from its 14 saved bytes, none crashed" ||
            { echo "FAIL kit handover sound: no 300 cases for the $section"; fail=1; }
    done

if run wrong 1 --scenario reader-fuzz --dir "$(windows_path "$work/cases")" "$(kit kit_handover_wrong.dll)"; then
    said=$(tr -d '\r' <"$work/wrong.out")
    printf '%s\n' "$said" | grep -qF "FAIL reader-fuzz: reader-fuzz gst reader handover.state case 0 (truncated to 1 of 14 bytes): bytes in " ||
        { echo "FAIL kit handover wrong: the failure does not name case 0 of the GST reader"; fail=1; }
    left=$(ls "$work/cases")
    case $left in
    reader-fuzz-*.gst)
        run replay 1 --replay "$(windows_path "$work/cases/$left")" "$(kit kit_handover_wrong.dll)" &&
            { tr -d '\r' <"$work/replay.out" | grep -qF "FAIL reader-fuzz: reader-fuzz gst reader handover.state replaying" ||
                { echo "FAIL kit handover replay: the replay does not fail on the case"; fail=1; }; } ;;
    *) echo "FAIL kit handover wrong: the cases' folder holds \"$left\", not the case's file alone"; fail=1 ;;
    esac
fi

[ $fail -eq 0 ] && echo "reader-fuzz hands each case over as the game's restore and load do: checked by a reader, failed by one expecting otherwise, replayed"
exit $fail
