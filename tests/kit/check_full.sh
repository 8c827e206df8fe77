#!/bin/sh
# trailmark-host on a modded game's worth of sound plugins, as authors run
# it: the release ZIP unpacked, its trailmark-host.exe under Wine, the
# eight builds of tests/kit/full.c that fill both registries (32 sections
# of 32,695 bytes per file kind). With the default options every scenario
# passes, and no scenario fails by time-out; with the last plugin's build
# whose GST reader hangs on one cut case, reader-fuzz fails within the
# time limit, names that case and leaves its file, which --replay runs
# again.
#
#   tests/kit/check_full.sh ZIP KIT_PLUGIN_DIR
#
# Exit status: 0 passed, 1 failed, 2 set-up failed, 77 Wine cannot run here.
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
zip=$1
plugins=$2
check=kit-full
. "$root/tests/kit/unpacked_kit.sh"
mkdir -p "$work/kit" "$work/cases" && cp "$plugins"/kit_full_*.dll "$work/kit/" || exit 2
set_of() { # the eight plugins, the last one as named
    for i in 0 1 2 3 4 5 6; do printf '%s ' "$(windows_path "$work/kit/kit_full_$i.dll")"; done
    windows_path "$work/kit/$1"
}

fail=0
# run NAME WANT_STATUS ARGS...: the unpacked kit; its output in $work/NAME.out and .err.
run() {
    name=$1 want=$2
    shift 2
    WINE_TIMEOUT=600 "$root/tools/wine/run.sh" "$pkg/trailmark-host.exe" "$@" >"$work/$name.out" 2>"$work/$name.err"
    status=$?
    [ $status -eq "$want" ] && return 0
    echo "FAIL kit full $name: exit status $status, expected $want"
    tr -d '\r' <"$work/$name.err" | tail -n 20 | sed 's/^/  /'
    fail=1
    return 1
}

# shellcheck disable=SC2046 # the plugins' paths hold no spaces
if run full 0 --json $(set_of kit_full_7.dll); then
    python3 - "$work/full.out" <<'PY' || fail=1
import json, sys
run = json.load(open(sys.argv[1], encoding="utf-8"))
names = [s["name"] for s in run["scenarios"]]
failed = [s["name"] for s in run["scenarios"] if not s["passed"]]
fuzz = next(s for s in run["scenarios"] if s["name"] == "reader-fuzz")
fuzzed = [l for l in fuzz["log"] if l.endswith("300 cases from its 32695 saved bytes, none crashed")]
registered = [r for r in run["registrations"] if r["result"] == "registered"]
problems = []
if failed or not run["passed"]: problems.append("scenarios failed: %s" % failed)
if len(registered) != 64: problems.append("%d sections registered, not 64" % len(registered))
if "long-play" not in names: problems.append("no long-play")
if len(fuzzed) != 64: problems.append("reader-fuzz fuzzed %d sections, not 64" % len(fuzzed))
for p in problems: print("FAIL kit full: " + p)
sys.exit(1 if problems else 0)
PY
fi

# The hang: full7.gst-3's reader never returns from the cut case of 7 bytes
# (case 6), after 63 sections' cases and its own first six.
# shellcheck disable=SC2046
if run hang 1 --json --timeout 10 --scenario reader-fuzz --dir "$(windows_path "$work/cases")" $(set_of kit_full_hang.dll); then
    python3 - "$work/hang.out" <<'PY' || fail=1
import json, sys
run = json.load(open(sys.argv[1], encoding="utf-8"))
fuzz = next(s for s in run["scenarios"] if s["name"] == "reader-fuzz")
want = "reader-fuzz gst reader full7.gst-3 case 6 (truncated to 7 of 32695 bytes): bytes in "
said = [f for f in (f["reason"] for f in fuzz["failures"]) if f.startswith(want) and f.endswith(": did not return within 10 s (--timeout); the worker was ended")]
fuzzed = [l for l in fuzz["log"] if l.endswith("none crashed")]
problems = []
if not said: problems.append("no failure names the hanging case: %s" % fuzz["failures"][:2])
# The GST sections are noted once their load ends, which this one never does.
if len(fuzzed) != 32: problems.append("%d RP4 sections noted as fuzzed before the hang, not 32" % len(fuzzed))
for p in problems: print("FAIL kit full hang: " + p)
sys.exit(1 if problems else 0)
PY
    left=$(ls "$work/cases")
    case $left in
    reader-fuzz-*.gst) ;;
    *) echo "FAIL kit full hang: the cases' folder holds \"$left\", not the case's file alone"; fail=1 ;;
    esac
    # shellcheck disable=SC2046
    if [ -n "$left" ] && run replay 1 --timeout 3 --replay "$(windows_path "$work/cases/$left")" $(set_of kit_full_hang.dll); then
        tr -d '\r' <"$work/replay.out" | grep -qF "reader-fuzz gst reader full7.gst-3 replaying $(windows_path "$work/cases/$left"): did not return within 3 s" ||
            { echo "FAIL kit full replay: the replay does not hang on the case again"; tail -n 5 "$work/replay.out"; fail=1; }
    fi
fi

[ $fail -eq 0 ] && echo "trailmark-host on eight plugins filling both registries: passed by default; a reader hanging on one case among 64 sections named within --timeout, and replayed"
exit $fail
