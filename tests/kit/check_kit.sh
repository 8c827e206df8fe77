#!/bin/sh
# trailmark-host as plugin authors run it: the unpacked release's
# trailmark-host.exe under Wine, on the test plugins of tests/kit. Each case
# gives the plugins, the exit status it must end with and what the JSON (and
# the JUnit XML) must show (tests/kit/check_kit.py); usage errors must name
# their cause on stderr.
#
#   tests/kit/check_kit.sh PACKAGE_DIR KIT_PLUGIN_DIR WORK_DIR VERSION
#
# Exit status: 0 passed, 1 failed.
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
pkg=$1
plugins=$2
work=$3
version=$4
windows_path() { printf 'Z:%s' "$1" | tr / '\\'; }

mkdir -p "$work/kit/v2" || exit 1
for p in kit_good kit_bad kit_overflow kit_veto kit_no_apply \
    kit_fault_null_view kit_fault_exit kit_fault_hang kit_fault_recursion kit_fault_stall; do
    cp "$plugins/$p.dll" "$work/kit/" || exit 1
done
# The second build under the same file name, as an author's next release.
cp "$plugins/kit_good_v2.dll" "$work/kit/v2/kit_good.dll" || exit 1
mkdir -p "$work/kit/v3" && cp "$plugins/kit_good_v3.dll" "$work/kit/v3/kit_good.dll" || exit 1
kit() { windows_path "$work/kit/$1"; }

fail=0
# run NAME WANT_STATUS ARGS...: runs the unpacked kit; its output is in $work/NAME.out and .err.
run() {
    run_name=$1 run_want=$2
    shift 2
    "$root/tools/wine/run.sh" "$pkg/trailmark-host.exe" "$@" >"$work/$run_name.out" 2>"$work/$run_name.err"
    status=$?
    if [ $status -ne "$run_want" ]; then
        echo "FAIL kit $run_name: exit status $status, expected $run_want"
        tr -d '\r' <"$work/$run_name.err" | sed 's/^/  /'
        fail=1
        return 1
    fi
    return 0
}

# ---- the scenarios, with JSON and JUnit ----
for row in "sound 0 --then $(kit v2/kit_good.dll) $(kit kit_good.dll)" \
    "bad 1 $(kit kit_bad.dll)" "overflow 1 $(kit kit_overflow.dll)" "veto 1 $(kit kit_veto.dll)" \
    "renamed 1 --then $(kit v3/kit_good.dll) $(kit kit_good.dll)" \
    "renamed-allowed 0 --allow-dropped good.notes --then $(kit v3/kit_good.dll) $(kit kit_good.dll)"; do
    set -- $row
    name=$1 want=$2
    shift 2
    run "$name" "$want" --json --junit "$(windows_path "$work/$name.xml")" --dir "$(windows_path "$work/kit")" "$@" ||
        continue
    python3 "$root/tests/kit/check_kit.py" "$name" "$work/$name.out" "$work/$name.xml" || fail=1
done
# --dir kept the saved files.
[ -f "$work/kit/upgrade.gst" ] && [ -f "$work/kit/rp4-roundtrip.rp4" ] || { echo "FAIL kit: --dir kept no files"; fail=1; }

# The report as people read it.
if run text 0 "$(kit kit_good.dll)"; then
    out=$(tr -d '\r' <"$work/text.out")
    for line in "PASS rp4-roundtrip" "PASS damaged" "5 scenario(s) passed, 0 failed" \
        'read rp4 good.notes               restore present: version 1.0, format 1, 16 bytes "notes of build 1"'; do
        printf '%s\n' "$out" | grep -qF "$line" || { echo "FAIL kit text: no line: $line"; fail=1; }
    done
fi

if run version 0 --version; then
    out=$(tr -d '\r' <"$work/version.out")
    [ "$out" = "trailmark-host $version" ] || { echo "FAIL kit --version printed: $out"; fail=1; }
fi

# ---- usage errors: status 2 and the cause on stderr (no trailmark.j5p in
# the --plugin-dir folder counts as one) ----
for row in "missing|$(kit no-such-plugin.dll)|no such file" \
    "not-a-dll|$(windows_path "$pkg/README.txt")|not a Windows DLL" \
    "program|$(windows_path "$pkg/trailmark-inspect.exe")|a program, not a DLL" \
    "no-apply|$(kit kit_no_apply.dll)|exports no J5_Apply" \
    "no-trailmark|--plugin-dir $(kit v2) $(kit kit_good.dll)|trailmark.j5p: no such file" \
    "no-folder|--dir $(kit missing/deeper) $(kit kit_good.dll)|cannot make the folder" \
    "no-plugin||no PLUGIN.dll given"; do
    name=${row%%|*} rest=${row#*|}
    args=${rest%%|*} message=${rest#*|}
    # shellcheck disable=SC2086 # the arguments are space-separated paths without spaces
    run "usage-$name" 2 $args || continue
    tr -d '\r' <"$work/usage-$name.err" | grep -qF "$message" ||
        { echo "FAIL kit usage-$name: stderr does not say \"$message\":"; sed 's/^/  /' "$work/usage-$name.err"; fail=1; }
done

# A JUnit file that cannot be written fails the run, with the reason.
if run junit-unwritable 1 --junit "$(kit missing/results.xml)" "$(kit kit_good.dll)"; then
    tr -d '\r' <"$work/junit-unwritable.err" | grep -qF "cannot write" ||
        { echo "FAIL kit junit-unwritable: stderr does not say so"; fail=1; }
fi

# ---- faults that end the process: each fails its scenarios with its named
# reason, the others still run, and the report and the JUnit file are
# written (a stale JUnit file must not survive) ----
for fault in null_view exit hang recursion; do
    name=fault-$(printf '%s' "$fault" | tr _ -)
    echo "stale" >"$work/$name.xml"
    run "$name" 1 --json --timeout 3 --junit "$(windows_path "$work/$name.xml")" "$(kit "kit_fault_$fault.dll")" ||
        continue
    python3 "$root/tests/kit/check_kit.py" "$name" "$work/$name.out" "$work/$name.xml" || fail=1
done

# ---- a writer the game's save would wait for: a warning, a failure with
# --strict ----
for row in "stall 0" "stall-strict 1 --strict"; do
    set -- $row
    name=$1 want=$2
    shift 2
    run "$name" "$want" --json --scenario rp4-roundtrip "$@" "$(kit kit_fault_stall.dll)" || continue
    python3 "$root/tests/kit/check_kit.py" "$name" "$work/$name.out" || fail=1
done

# ---- a command line or a start that cannot be used still leaves a JUnit
# file with one failed testcase "start"; --help is no error ----
for row in "junit-missing|$(kit no-such-plugin.dll)|no such file" \
    "junit-no-apply|$(kit kit_no_apply.dll)|exports no J5_Apply" \
    "junit-bad-option|--frobnicate $(kit kit_good.dll)|unknown option --frobnicate"; do
    name=${row%%|*} rest=${row#*|}
    args=${rest%%|*} message=${rest#*|}
    # shellcheck disable=SC2086 # the arguments are space-separated paths without spaces
    run "$name" 2 --junit "$(windows_path "$work/$name.xml")" $args || continue
    python3 - "$work/$name.xml" "$message" <<'PY' || { echo "FAIL kit $name: no failed testcase \"start\" saying \"$message\""; fail=1; }
import sys
import xml.etree.ElementTree as ElementTree
cases = list(ElementTree.parse(sys.argv[1]).getroot().iter("testcase"))
failure = cases[0].find("failure") if len(cases) == 1 and cases[0].get("name") == "start" else None
sys.exit(0 if failure is not None and sys.argv[2] in failure.get("message") else 1)
PY
done
if run help 0 --help; then
    tr -d '\r' <"$work/help.out" | grep -q "^usage: trailmark-host" || { echo "FAIL kit --help: no usage on stdout"; fail=1; }
fi

[ $fail -eq 0 ] && echo "trailmark-host from the package: scenarios, upgrade, refusals, overflow, veto, faults and usage errors as expected"
exit $fail
