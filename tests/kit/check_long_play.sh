#!/bin/sh
# The state shapes and long play's watch on the process as authors meet
# them: the release ZIP unpacked, its trailmark-host.exe under Wine, on the
# bookmark plugins of tests/kit/shapes.c and the leaking ones of
# tests/kit/leaks.c and tests/kit/slow_reader.c. The sound one passes (with --then itself, so that
# upgrade's and downgrade's other process compares with the sample it
# makes again); each faulty one fails where check_long_play.py says. A
# reader the game waits for is warned of in the report, the JSON, the
# JUnit file's system-err and on stderr, and fails with --strict.
#
#   tests/kit/check_long_play.sh ZIP KIT_PLUGIN_DIR
#
# Exit status: 0 passed, 1 failed, 2 set-up failed, 77 Wine cannot run here.
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
zip=$1
plugins=$2
check=kit-long-play
. "$root/tests/kit/unpacked_kit.sh"
mkdir -p "$work/kit/v2" && cp "$plugins"/kit_shapes_*.dll "$plugins"/kit_leaks_*.dll "$plugins/kit_slow_reader.dll" "$work/kit/" &&
    cp "$plugins/kit_shapes_sound.dll" "$work/kit/v2/" || exit 2
kit() { windows_path "$work/kit/$1"; }

fail=0
# --saves 8: every shape twice, the second random one the sample player's
# empty save; 24 rounds for a trend.
for row in "sound 0 --saves 8 --then $(kit v2/kit_shapes_sound.dll) $(kit kit_shapes_sound.dll)" \
    "carries 1 --saves 8 $(kit kit_shapes_carries.dll)" "capacity 1 --saves 8 $(kit kit_shapes_capacity.dll)" \
    "name 1 --saves 8 $(kit kit_shapes_name.dll)" "undeclared 1 --saves 8 $(kit kit_shapes_undeclared.dll)" \
    "memory 1 --saves 24 --fuzz 0 $(kit kit_leaks_memory.dll)" "handles 1 --saves 24 --fuzz 0 $(kit kit_leaks_handles.dll)" \
    "slow 0 --saves 3 $(kit kit_slow_reader.dll)" "slow-strict 1 --strict --saves 3 $(kit kit_slow_reader.dll)"; do
    set -- $row
    name=$1 want=$2
    shift 2
    "$root/tools/wine/run.sh" "$pkg/trailmark-host.exe" --json --fuzz 20 --junit "$(windows_path "$work/$name.xml")" "$@" \
        >"$work/$name.out" 2>"$work/$name.err"
    status=$?
    if [ $status -ne "$want" ]; then
        echo "FAIL kit long-play $name: exit status $status, expected $want"
        tr -d '\r' <"$work/$name.err" | tail -n 20 | sed 's/^/  /'
        fail=1
        continue
    fi
    python3 "$root/tests/kit/check_long_play.py" "$name" "$work/$name.out" "$work/$name.xml" "$work/$name.err" || fail=1
done
[ $fail -eq 0 ] && echo "kit long-play: all cases as expected"
exit $fail
