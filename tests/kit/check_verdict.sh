#!/bin/sh
# trailmark-host's verdict and report against plugins that try them
# (tests/kit/verdict.c), as authors meet them: the release ZIP unpacked,
# its trailmark-host.exe under Wine. Each row gives the run, the exit
# status it must end with and the options; check_verdict.py checks what the
# JSON and the JUnit XML say.
#
#   tests/kit/check_verdict.sh ZIP KIT_PLUGIN_DIR
#
# Exit status: 0 passed, 1 failed, 2 set-up failed, 77 Wine cannot run here.
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
zip=$1
plugins=$2
check=kit-verdict
. "$root/tests/kit/unpacked_kit.sh"
mkdir -p "$work/kit/v2" && cp "$plugins"/kit_verdict_*.dll "$plugins/kit_good.dll" "$plugins/kit_checked_reads_past.dll" "$work/kit/" &&
    cp "$plugins/kit_good_v2.dll" "$work/kit/v2/kit_good.dll" || exit 2
# The build of kit_partial.dll without kit_verdict_not_exported's import,
# where the loader looks: beside the program.
cp "$plugins/partial_dropped/kit_partial.dll" "$pkg/" || exit 2
kit() { windows_path "$work/kit/$1"; }

fail=0
# A --dir holding a link to a player's file and one that leads nowhere
# under names the kit saves to, and a file an earlier run left.
mkdir "$work/linked" && printf 'the player' >"$work/players-file" &&
    ln -s "$work/players-file" "$work/linked/rp4-roundtrip.rp4" &&
    ln -s "$work/nowhere.gst" "$work/linked/gst-roundtrip.gst" &&
    printf 'old' >"$work/linked/no-block.rp4" || exit 2
# --test-stall 2: the parent stalls where it would start its second worker
# (the upgrade's), as it would inside a system call that never returns.
for row in "late-fail 1 $(kit kit_verdict_late_fail.dll)" \
    "thread-fail 1 $(kit kit_verdict_thread_fail.dll)" \
    "thread-register 1 $(kit kit_verdict_thread_register.dll)" \
    "crt-crash 1 $(kit kit_verdict_crt_crash.dll)" \
    "null-call 1 $(kit kit_verdict_null_call.dll)" \
    "dllmain-crash 2 $(kit kit_verdict_dllmain_crash.dll)" \
    "not-exported 1 $(kit kit_verdict_not_exported.dll)" \
    "report 1 $(kit kit_verdict_report.dll)" \
    "flood 1 $(kit kit_verdict_flood.dll)" \
    "stray-pipe 0 $(kit kit_verdict_stray_pipe.dll)" \
    "linked 1 --dir $(windows_path "$work/linked") $(kit kit_good.dll)" \
    "writes-past 1 $(kit kit_verdict_writes_past.dll)" \
    "writes-far 1 $(kit kit_verdict_writes_far.dll)" \
    "writes-before 1 $(kit kit_verdict_writes_before.dll)" \
    "shared-state 1 $(kit kit_verdict_shared_state.dll)" \
    "stdcall 1 $(kit kit_verdict_stdcall.dll)" \
    "fastcall 1 $(kit kit_verdict_fastcall.dll)" \
    "view-in-check 1 $(kit kit_verdict_view_in_check.dll)" \
    "view-next-call 1 $(kit kit_verdict_view_next_call.dll)" \
    "last-words 1 --timeout 10 --scenario rp4-roundtrip $(kit kit_verdict_last_words.dll)" \
    "throw 1 --fuzz 5 $(kit kit_verdict_throw.dll)" \
    "detach-hang 1 --timeout 5 --scenario rp4-roundtrip $(kit kit_verdict_detach_hang.dll)" \
    "detach-exit 1 --scenario rp4-roundtrip $(kit kit_verdict_detach_exit.dll)" \
    "pinned-hang 1 --timeout 5 --scenario rp4-roundtrip $(kit kit_verdict_pinned_hang.dll)" \
    "pinned-exit 1 --scenario rp4-roundtrip $(kit kit_verdict_pinned_exit.dll)" \
    "reads-below 1 $(kit kit_verdict_reads_below.dll)" \
    "exit-destructor 1 --scenario rp4-roundtrip $(kit kit_verdict_exit_destructor.dll)" \
    "stall 1 --test-stall 2 --timeout 10 --then $(kit v2/kit_good.dll) $(kit kit_good.dll)"; do
    set -- $row
    name=$1 want=$2
    shift 2
    "$root/tools/wine/run.sh" "$pkg/trailmark-host.exe" --json --fuzz 0 --saves 0 --junit "$(windows_path "$work/$name.xml")" "$@" \
        >"$work/$name.out" 2>"$work/$name.err"
    status=$?
    if [ $status -ne "$want" ]; then
        echo "FAIL kit $name: exit status $status, expected $want"
        tr -d '\r' <"$work/$name.err" | tail -n 20 | sed 's/^/  /'
        fail=1
        continue
    fi
    python3 "$root/tests/kit/check_verdict.py" "$name" "$work/$name.out" "$work/$name.xml" "$work/$name.err" || fail=1
done

# The links and what they lead to are left as they were; the earlier
# run's file was made anew.
if [ "$(cat "$work/players-file")" != "the player" ] || [ -e "$work/nowhere.gst" ] ||
    [ ! -L "$work/linked/rp4-roundtrip.rp4" ] || [ ! -L "$work/linked/gst-roundtrip.gst" ] ||
    [ "$(wc -c <"$work/linked/no-block.rp4")" -le 3 ]; then
    echo "FAIL kit linked: a link in --dir was followed or removed, or an old file kept:"
    ls -l "$work/linked" "$work/players-file" | sed 's/^/  /'
    fail=1
fi

# The text report shows a plugin's message escaped, on its line: no forged
# PASS line (the exit's is its own), no escape sequence reaching the terminal.
"$root/tools/wine/run.sh" "$pkg/trailmark-host.exe" --fuzz 0 --saves 0 --scenario rp4-roundtrip "$(kit kit_verdict_report.dll)" \
    >"$work/report-text.out" 2>&1
tr -d '\r' <"$work/report-text.out" >"$work/report-text.txt"
if grep -q '^PASS rp4-roundtrip' "$work/report-text.txt" || grep -q "$(printf '\033')" "$work/report-text.txt" ||
    ! grep -qF 'FAIL rp4-roundtrip: J5_HostCheck of kit_verdict_report.dll (rp4-roundtrip, restore): forged\nPASS rp4-roundtrip (0.001 s)\n\n5 scenario(s) passed, 0 failed\x1b[2J' "$work/report-text.txt"; then
    echo "FAIL kit report-text: the plugin's message is not shown escaped on one line:"
    grep -a 'rp4-roundtrip' "$work/report-text.txt" | sed 's/^/  /'
    fail=1
fi

# Without --dir, a failing reader-fuzz case is kept in the current folder,
# where --replay finds it; a file that is not there is named as missing.
mkdir "$work/here"
here() { (cd "$work/here" && "$root/tools/wine/run.sh" "$pkg/trailmark-host.exe" "$@" 2>&1 | tr -d '\r'); }
here --scenario reader-fuzz --fuzz 3 "$(kit kit_checked_reads_past.dll)" >"$work/here.out"
kept=$(ls "$work/here" | grep '^reader-fuzz-[0-9]*\.rp4$')
if [ -z "$kept" ]; then
    echo "FAIL kit here: no reader-fuzz file kept in the current folder:"; tail -n 5 "$work/here.out" | sed 's/^/  /'
    fail=1
else
    here --replay "$kept" "$(kit kit_checked_reads_past.dll)" | grep -qF "FAIL reader-fuzz: reader-fuzz rp4 reader checked.notes replaying $kept: " ||
        { echo "FAIL kit here: --replay $kept did not run the case again"; fail=1; }
fi
here --replay missing.rp4 "$(kit kit_checked_reads_past.dll)" | grep -qF "FAIL reader-fuzz: --replay missing.rp4: no such file" ||
    { echo "FAIL kit here: --replay of a missing file does not say so"; fail=1; }

[ $fail -eq 0 ] && echo "trailmark-host from the package: late and threaded fail calls, threads registering, crashes in the C runtime, in DllMain and through null, escaped C++ exceptions, missing exports, floods of text, last log lines, exits that hang, end the process or crash, a stalled parent, links in --dir, a stray pipe write, writes past a writer's capacity and before its buffer, callbacks that change the shared state or are of another calling convention, views read after their reader returned and reader-fuzz's kept file give the right verdict and report"
exit $fail
