#!/bin/sh
# trailmark-host --loader as a loader's author runs it: the release ZIP
# unpacked, its trailmark-host.exe under Wine (with no override of ddraw
# of the test's own: the kit must tell Wine to prefer the given file), a
# section plugin and the test loader modules of tests/kit/loader_module.c
# under the name ddraw.dll (and one as Version.dll). A sound registry and
# module query pass every scenario through the module, a query without a
# registry leaves the hooks to trailmark, as it says; a refusing registry and a query reporting
# velorun in state 2 fail, each named as such; a file trailmark would not
# find, or would pass over, is a usage error.
#
#   tests/kit/check_loader.sh ZIP KIT_PLUGIN_DIR
#
# Exit status: 0 passed, 1 failed, 2 set-up failed, 77 Wine cannot run here.
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
zip=$1
plugins=$2
check=kit-loader
. "$root/tests/kit/unpacked_kit.sh"
for mode in sound refuses velorun query_only; do
    mkdir -p "$work/$mode" && cp "$plugins/kit_loader_$mode.dll" "$work/$mode/ddraw.dll" || exit 2
done
mkdir -p "$work/named" && cp "$plugins/kit_loader_sound.dll" "$work/named/" &&
    mkdir -p "$work/plugin-as-loader" && cp "$plugins/kit_good.dll" "$work/plugin-as-loader/ddraw.dll" &&
    mkdir -p "$work/version" && cp "$plugins/kit_loader_sound.dll" "$work/version/Version.dll" &&
    cp "$plugins/kit_good.dll" "$work/" || exit 2
good=$(windows_path "$work/kit_good.dll")

fail=0
# Each row: name|exit status|--loader file|what the output (stdout and
# stderr) must say|... (with a leading !: must not say).
for row in "sound|0|sound/ddraw.dll|rp4-meta.restore, gst-meta.native-write installed by the shared-hook registry of ddraw.dll (--loader)|PASS gst-roundtrip|PASS rp4-roundtrip|!installed by trailmark itself" \
    "version|0|version/Version.dll|rp4-meta.restore, gst-meta.native-write installed by the shared-hook registry of version.dll (--loader)|PASS gst-roundtrip" \
    "query-only|0|query_only/ddraw.dll|rp4-meta.restore, gst-meta.native-write installed by trailmark itself: ddraw.dll (--loader) offers no registry that trailmark uses|PASS gst-roundtrip|PASS rp4-roundtrip" \
    "refuses|1|refuses/ddraw.dll|FAIL rp4-roundtrip: trailmark's J5_Apply failed at rp4-meta.restore: the shared-hook registry of ddraw.dll (--loader) refused it (its J5_RegisterSharedHook returned 0)|shared hook rp4-meta.restore: registry rejected registration" \
    "velorun|1|velorun/ddraw.dll|FAIL gst-roundtrip: gst reader \"good.state\" got absent in the commit of a round trip: ddraw.dll (--loader) reports velorun in state 2 (J5_GetModule): while it does, trailmark makes no GST capture|gst reader good.state: no case, ddraw.dll (--loader) reports velorun in state 2|PASS rp4-roundtrip|!gst reader \"good.state\" got absent in the commit of a round trip: the section has no writer here|!gst reader good.state: no case, the section has no writer here" \
    "named|2|named/kit_loader_sound.dll|trailmark looks for the game's loader module only as ddraw.dll, version.dll, winmm.dll, dinput.dll or wsock32.dll" \
    "plugin-as-loader|2|plugin-as-loader/ddraw.dll|exports neither the shared-hook registry (J5_SharedHookABI and J5_RegisterSharedHook) nor the module query (J5_GetModule)" \
    "missing|2|missing/ddraw.dll|no such file"; do
    name=${row%%|*} rest=${row#*|}
    want=${rest%%|*} rest=${rest#*|}
    module=${rest%%|*} rest=${rest#*|}
    # reader-fuzz for velorun alone: it too must name the stopped capture.
    fuzz=0
    [ "$name" = velorun ] && fuzz=5
    "$root/tools/wine/run.sh" "$pkg/trailmark-host.exe" --fuzz $fuzz --saves 0 --loader "$(windows_path "$work/$module")" \
        "$good" >"$work/$name.out" 2>"$work/$name.err"
    status=$?
    said=$(cat "$work/$name.out" "$work/$name.err" | tr -d '\r')
    if [ $status -ne "$want" ]; then
        echo "FAIL kit --loader $name: exit status $status, expected $want"
        printf '%s\n' "$said" | grep -v '^ *read ' | tail -n 15 | sed 's/^/  /'
        fail=1
        continue
    fi
    while [ -n "$rest" ]; do
        message=${rest%%|*}
        [ "$message" = "$rest" ] && rest= || rest=${rest#*|}
        case $message in
        !*) printf '%s\n' "$said" | grep -qF "${message#!}" || continue ;;
        *) printf '%s\n' "$said" | grep -qF "$message" && continue ;;
        esac
        echo "FAIL kit --loader $name: the output does not say (or, with !, says) \"$message\":"
        printf '%s\n' "$said" | grep -v '^ *read ' | tail -n 15 | sed 's/^/  /'
        fail=1
    done
done
[ $fail -eq 0 ] && echo "trailmark-host --loader: a sound loader module passes, a refusing registry and velorun in state 2 are named, unusable files refused"
exit $fail
