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
    kit_fault_null_view kit_fault_exit kit_fault_hang kit_fault_recursion kit_fault_stall kit_fault_sole_stall; do
    cp "$plugins/$p.dll" "$work/kit/" || exit 1
done
# The plugins with one fault each; kit_absent.dll, which one of them
# imports, stays behind.
for p in "$plugins"/kit_fault_*.dll "$plugins/kit_mangled.dll"; do
    cp "$p" "$work/kit/" || exit 1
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
    "bad 1 --saves 3 $(kit kit_bad.dll)" "overflow 1 $(kit kit_overflow.dll)" "veto 1 --saves 3 $(kit kit_veto.dll)" \
    "renamed 1 --saves 3 --then $(kit v3/kit_good.dll) $(kit kit_good.dll)" \
    "renamed-allowed 0 --saves 3 --allow-dropped good.notes --allow-dropped good.memo --then $(kit v3/kit_good.dll) $(kit kit_good.dll)"; do
    set -- $row
    name=$1 want=$2
    shift 2
    run "$name" "$want" --json --junit "$(windows_path "$work/$name.xml")" --dir "$(windows_path "$work/kit")" "$@" ||
        continue
    python3 "$root/tests/kit/check_kit.py" "$name" "$work/$name.out" "$work/$name.xml" || fail=1
done
# --dir kept the saved files.
[ -f "$work/kit/upgrade.gst" ] && [ -f "$work/kit/rp4-roundtrip.rp4" ] || { echo "FAIL kit: --dir kept no files"; fail=1; }

# The report as people read it (--fuzz 0: without reader-fuzz). good.state's
# writer fills its capacity of 8 bytes exactly: its reader gets every one.
if run text 0 --fuzz 0 --saves 0 "$(kit kit_good.dll)"; then
    out=$(tr -d '\r' <"$work/text.out")
    for line in "PASS rp4-roundtrip" "PASS damaged" "PASS exit" "6 scenario(s) passed, 0 failed" \
        'read rp4 good.notes               restore present: version 1.0, format 1, 16 bytes "notes of build 1"' \
        'commit  present: version 1.0, format 1, 8 bytes 4b 47 53 01 00 01 02 03'; do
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

# ---- start-up as strict as the game's loader, and the watcher kept: a
# plugin with one fault fails with its reason, either every scenario
# (status 1) or the start (status 2). Each row: name|status|plugin|what the
# output (stdout and stderr) must say|... (with a leading !: must not say) ----
for row in "dllmain|1|kit_fault_dllmain.dll|trailmark has not been applied yet|registration belongs in J5_Apply|0 scenario(s) passed" \
    "no-manifest|2|kit_fault_no_manifest.dll|exports no j5_manifest_data" \
    "def-table|2|kit_fault_def_table.dll|j5_def_table is malformed: it is null, but j5_def_count gives 2" \
    "nothing|1|kit_fault_nothing.dll|kit_fault_nothing.dll: registered no section|0 scenario(s) passed" \
    "mangled|2|kit_mangled.dll|exports _Z8J5_ApplyPK12j5_apply_ctx: declare J5_Apply extern \"C\"" \
    "missing-import|2|kit_fault_missing_import.dll|it needs kit_absent.dll, which is not there" \
    "watcher|1|kit_fault_watcher.dll|a plugin replaced trailmark's diagnostics watcher (in the J5_Apply|more than its capacity|0 scenario(s) passed|!registered no section" \
    "watcher-late|1|kit_fault_watcher_late.dll|FAIL a plugin replaced trailmark's diagnostics watcher during this scenario|FAIL rp4-roundtrip"; do
    name=${row%%|*} rest=${row#*|}
    want=${rest%%|*} rest=${rest#*|}
    plugin=${rest%%|*} rest=${rest#*|}
    run "fault-$name" "$want" "$(kit "$plugin")" || continue
    said=$(cat "$work/fault-$name.out" "$work/fault-$name.err" | tr -d '\r')
    while [ -n "$rest" ]; do
        message=${rest%%|*}
        [ "$message" = "$rest" ] && rest= || rest=${rest#*|}
        case $message in
        !*) printf '%s\n' "$said" | grep -qF "${message#!}" || continue ;;
        *) printf '%s\n' "$said" | grep -qF "$message" && continue ;;
        esac
        echo "FAIL kit fault-$name: the output does not say (or, with !, says) \"$message\":"
        printf '%s\n' "$said" | grep -v '^ *read ' | tail -n 15 | sed 's/^/  /'
        fail=1
    done
done

# A JUnit file that cannot be written is a usage error, found before the run.
if run junit-unwritable 2 --junit "$(kit missing/results.xml)" "$(kit kit_good.dll)"; then
    tr -d '\r' <"$work/junit-unwritable.err" | grep -qF "cannot write there" ||
        { echo "FAIL kit junit-unwritable: stderr does not say so"; fail=1; }
fi

# ---- J5_HostCheck: the plugin's own checks, called after each restore and
# load; a fail call fails the scenario with its message. And the data went
# through: a plugin whose state starts empty fails every round trip and
# reader-fuzz unless J5_HostCheck gives it sample state at "save" (or
# --allow-empty excuses it); a section that stops being saved fails at that
# save, one that outgrows its capacity fails long play at save 32; calls
# trailmark refuses from a callback are named; a GST reader refusing the
# other build's file in the probe fails downgrade and upgrade, and one
# refusing a file that holds only another plugin's section fails no-block;
# a capacity far above its largest write is a warning, and beside another
# plugin the budget refusal names the plugin that took the budget; a GST
# reader writing into the probe's native copy fails unless declared; the
# exit frees the plugins in the reverse of their load order ----
cp "$plugins"/kit_checked_*.dll "$plugins"/kit_insist_*.dll "$plugins"/kit_probe_*.dll "$plugins/kit_grows.dll" "$plugins/kit_hoards.dll" "$plugins/kit_writes_native.dll" "$plugins"/kit_order_*.dll \
    "$plugins/kit_nested.dll" "$work/kit/" || exit 1
for row in "checked-sound 0 --saves 3 --then $(kit kit_checked_sound.dll) $(kit kit_checked_sound.dll)" \
    "checked-drops 1 $(kit kit_checked_drops.dll)" \
    "insist-empty 1 --fuzz 20 --saves 3 $(kit kit_insist_empty.dll)" \
    "insist-sampled 0 --fuzz 20 --saves 3 $(kit kit_insist_sampled.dll)" \
    "insist-allowed 0 --fuzz 20 --saves 3 --allow-empty insist.notes --allow-empty insist.log --allow-empty insist.state $(kit kit_insist_empty.dll)" \
    "insist-stops 1 --fuzz 20 --saves 3 $(kit kit_insist_stops.dll)" \
    "insist-long-gst 1 --fuzz 0 --saves 3 $(kit kit_insist_long_gst_empty.dll)" \
    "insist-long-rp4 1 --fuzz 0 --saves 3 $(kit kit_insist_long_rp4_empty.dll)" \
    "long-play-grows 1 --fuzz 20 $(kit kit_grows.dll)" \
    "nested 1 --fuzz 0 --saves 0 $(kit kit_nested.dll)" \
    "downgrade-refused 1 --fuzz 0 --then $(kit v2/kit_good.dll) $(kit kit_probe_refuses.dll)" \
    "upgrade-refused 1 --fuzz 0 --then $(kit kit_probe_refuses_v2.dll) $(kit kit_good.dll)" \
    "probe-needs-own 1 --fuzz 20 --saves 3 $(kit kit_probe_needs_own.dll)" \
    "hoards 1 --fuzz 0 --saves 0 $(kit kit_hoards.dll) $(kit kit_good.dll)" \
    "hoards-alone 0 --fuzz 0 --saves 0 $(kit kit_hoards.dll)" \
    "hoards-strict 1 --fuzz 0 --saves 0 --strict $(kit kit_hoards.dll)" \
    "writes-native 1 --fuzz 20 --saves 3 $(kit kit_writes_native.dll)" \
    "writes-native-allowed 0 --fuzz 20 --saves 3 --allow-native-write good.state $(kit kit_writes_native.dll)" \
    "free-order 0 --fuzz 0 --saves 0 --scenario rp4-roundtrip $(kit kit_order_first.dll) $(kit kit_order_second.dll)"; do
    set -- $row
    name=$1 want=$2
    shift 2
    run "$name" "$want" --json --junit "$(windows_path "$work/$name.xml")" "$@" || continue
    python3 "$root/tests/kit/check_kit.py" "$name" "$work/$name.out" "$work/$name.xml" || fail=1
done

# ---- a reader that reads one byte past `length` crashes on the no-access
# page behind its view in every scenario, named as such; in reader-fuzz the
# run fails, names the case, and leaves the file that --replay runs again
# (and fails again) ----
mkdir -p "$work/fuzz"
run reads-past 1 --dir "$(windows_path "$work/fuzz")" "$(kit kit_checked_reads_past.dll)"
said=$(cat "$work/reads-past.out" "$work/reads-past.err" | tr -d '\r')
printf '%s\n' "$said" | grep -qF "FAIL rp4-roundtrip: rp4 reader checked.notes (restore of rp4-roundtrip.rp4, section present): the reader of rp4 section checked.notes of kit_checked_reads_past.dll reads past the end of its view: at byte 27 of 27: " ||
    { echo "FAIL kit reads-past: rp4-roundtrip does not name the read past the view"; fail=1; }
case_file=$(printf '%s\n' "$said" |
    sed -n 's/.*reader-fuzz rp4 reader checked\.notes case 0 (truncated to 1 of 27 bytes): bytes in \([^;]*\); replay: trailmark-host --replay \1 .*kit_checked_reads_past\.dll.*/\1/p' | head -n 1)
if [ -z "$case_file" ]; then
    echo "FAIL kit reads-past: no line naming case 0, its file and the replay command:"
    printf '%s\n' "$said" | tail -n 5 | sed 's/^/  /'
    fail=1
else
    left=$(ls "$work/fuzz" | grep '^reader-fuzz-')
    [ "$left" = "$(basename "$(printf '%s' "$case_file" | tr '\\' /)")" ] ||
        { echo "FAIL kit reads-past: $work/fuzz holds \"$left\", not the case's file alone"; fail=1; }
    if run replay 1 --replay "$case_file" "$(kit kit_checked_reads_past.dll)"; then
        cat "$work/replay.out" "$work/replay.err" | tr -d '\r' |
            grep -qF "reader-fuzz rp4 reader checked.notes replaying $case_file" ||
            { echo "FAIL kit replay: the failure does not name the replayed case"; fail=1; }
    fi
fi
if run bad-fuzz 2 --fuzz many "$(kit kit_good.dll)"; then
    grep -qF -- "--fuzz needs a whole number" "$work/bad-fuzz.err" || { echo "FAIL kit bad-fuzz: stderr"; fail=1; }
fi

# ---- faults that end the process: each fails its scenarios with its named
# reason, the others still run, and the report and the JUnit file are
# written (a stale JUnit file must not survive); reader-fuzz is left out,
# these faults are the scenarios' own ----
for fault in null_view exit hang recursion; do
    name=fault-$(printf '%s' "$fault" | tr _ -)
    echo "stale" >"$work/$name.xml"
    run "$name" 1 --json --timeout 3 --fuzz 0 --saves 0 --junit "$(windows_path "$work/$name.xml")" "$(kit "kit_fault_$fault.dll")" ||
        continue
    python3 "$root/tests/kit/check_kit.py" "$name" "$work/$name.out" "$work/$name.xml" || fail=1
done

# ---- a writer the game's save would wait for, timed alone even as the
# first (and sole) writer of its save: a warning, a failure with --strict ----
for row in "stall 0 kit_fault_stall.dll" "stall-strict 1 kit_fault_stall.dll --strict" \
    "sole-stall 0 kit_fault_sole_stall.dll" "sole-stall-strict 1 kit_fault_sole_stall.dll --strict"; do
    set -- $row
    name=$1 want=$2 plugin=$3
    shift 3
    run "$name" "$want" --json --scenario rp4-roundtrip "$@" "$(kit "$plugin")" || continue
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


[ $fail -eq 0 ] && echo "trailmark-host from the package: scenarios, upgrade, refusals, overflow, veto, start-up faults, crashes, hangs, usage errors, J5_HostCheck and reader-fuzz, empty and stopped sections and probe refusals as expected"
exit $fail
