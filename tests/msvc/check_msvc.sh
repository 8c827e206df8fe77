#!/bin/sh
# The MSVC ABI, as a Visual Studio author's plugin has it: clang-cl
# (--target=i686-pc-windows-msvc: MSVC's dialect, _MSC_VER, its ABI and
# name decoration), lld-link and llvm-dlltool stand in for cl.exe, link.exe
# and the SDK's import libraries. From the unpacked ZIP: the example
# (examples/example_sections.c) and the guide's plugin (its whole plugin
# and its J5_HostCheck, in C and in C++) are compiled at /W4 /WX /MT, once
# per calling convention a project may set (/Gd, /Gz, /Gr), into DLLs that
# must export the loader's names undecorated and import KERNEL32.dll alone;
# each convention's three DLLs then pass together in the unpacked
# trailmark-host.exe under Wine. And the ABI mistakes must fail, saying why:
# J5_Apply without J5_CDECL under /Gz and /Gr (trailmark-host names the
# convention), a callback without it (the compiler's error at /WX names the
# convention; under /Gz the crash it causes is named as such), and a /MD
# build that imports the Visual C++ runtime (trailmark-host fails it,
# though Wine has that DLL).
#
# No MSVC C runtime or SDK exists here: tests/msvc/sdk/ declares the little
# of windows.h, string.h and stdio.h the plugins use; tests/msvc/crt_routines.c
# (string and memory routines), crt_snprintf.c and crt_startup.c (entry
# point, /GS cookie) are the static C runtime each DLL links, as /MT links
# Microsoft's. The import libraries are made from the .def files beside
# this script. /arch:SSE2 is MSVC's default (clang-cl's is older, and
# applies /Gr only with SSE2).
#
#   tests/msvc/check_msvc.sh ZIP
#
# Exit status: 0 passed, 1 failed, 2 set-up failed, 77 Wine cannot run here.
set -u
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
zip=$1
case $zip in /*) ;; *) zip=$(pwd)/$zip ;; esac
command -v wine >/dev/null 2>&1 || { echo "SKIP: wine is not installed"; exit 77; }
grep -qs '^enabled' /proc/sys/fs/binfmt_misc/qemu-i386 ||
    { echo "SKIP: no qemu-i386 binfmt handler for Wine's loader (tools/wine/setup.sh)"; exit 77; }
# Debian's versioned names: clang-14 is clang-cl with --driver-mode=cl.
clang=${MSVC_CLANG:-clang-14}
lld_link=${LLD_LINK:-lld-link-14}
dlltool=${LLVM_DLLTOOL:-llvm-dlltool-14}
readobj=${LLVM_READOBJ:-llvm-readobj-14}
for tool in "$clang" "$lld_link" "$dlltool" "$readobj"; do
    command -v "$tool" >/dev/null 2>&1 || { echo "$tool is missing: run tools/install-deps.sh test"; exit 2; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/msvc-abi.XXXXXX") || exit 2
trap 'rm -rf "$work"' EXIT
mkdir "$work/unpacked"
(cd "$work/unpacked" && cmake -E tar xf "$zip") || { echo "FAIL $zip does not unpack"; exit 1; }
pkg=$work/unpacked/$(basename "$zip" .zip)
cd "$work" || exit 2

cl() { "$clang" --driver-mode=cl --target=i686-pc-windows-msvc /nologo -imsvc "$here/sdk" "-I$pkg/include" "$@"; }
# Paths that begin with / would read as clang-cl options: sources go after --.
compile() { # compile OBJ SOURCE FLAGS...
    obj=$1 src=$2
    shift 2
    cl /c /O2 /MT /arch:SSE2 "$@" "/Fo$obj" -- "$src"
}
link_dll() { # link_dll DLL OBJ LIB...
    dll=$1
    shift
    "$lld_link" /nologo /dll /machine:x86 /nodefaultlib "/out:$dll" "$@"
}
windows_path() { printf 'Z:%s' "$1" | tr / '\\'; }
host() { "$root/tools/wine/run.sh" "$pkg/trailmark-host.exe" "$@"; }

"$dlltool" -m i386 -k -d "$here/kernel32.def" -l kernel32.lib &&
    "$dlltool" -m i386 -d "$here/vcruntime140.def" -l vcruntime140.lib &&
    "$dlltool" -m i386 -d "$here/api-ms-win-crt-string-l1-1-0.def" -l ucrt_string.lib &&
    cl /c /O1 /W4 /WX /clang:-fno-builtin /Focrt_routines.obj -- "$here/crt_routines.c" &&
    cl /c /O1 /W4 /WX /Focrt_snprintf.obj -- "$here/crt_snprintf.c" &&
    cl /c /O1 /W4 /WX /Focrt_startup.obj -- "$here/crt_startup.c" ||
    { echo "FAIL the import libraries or the C runtime stand-in do not build"; exit 2; }
static_runtime="crt_routines.obj crt_snprintf.obj crt_startup.obj"

# The guide's blocks, from the unpacked guide: the first ```c block holding
# PATTERN.
tr -d '\r' <"$pkg/section-plugin-guide.md" >guide.md
block() {
    awk -v pattern="$1" '
        $0 == "```c" { inside = 1; text = ""; next }
        inside && /^```/ { inside = 0; if (index(text, pattern)) { printf "%s", text; exit } next }
        inside { text = text $0 "\n" }
    ' guide.md
}
{ block 'J5_Apply(const j5_apply_ctx'; block 'J5_HostCheck(const j5_host_check'; } >my_plugin.c
grep -q 'J5_HostCheck' my_plugin.c && grep -q 'J5_Apply' my_plugin.c ||
    { echo "FAIL the guide has no plugin block or no J5_HostCheck block"; exit 1; }
# The same plugin in C++, under names of its own so that both load together.
sed 's/"my_plugin/"my_plugin_cpp/g' my_plugin.c >my_plugin_cpp.cpp
cp "$pkg/examples/example_sections.c" example_sections.c

fail=0
checks=0
want_exports="J5_Apply J5_HostCheck j5_def_count j5_def_table j5_manifest_data"
exports_of() { "$readobj" --coff-exports "$1" | sed -n 's/^ *Name: //p' | LC_ALL=C sort | tr '\n' ' '; }
imports_of() { "$readobj" --coff-imports "$1" | sed -n 's/^ *Name: \(.*\.dll\)$/\1/Ip' | tr '\n' ' '; }

for convention in Gd Gz Gr; do
    mkdir -p "$convention"
    for plugin in example_sections.c my_plugin.c my_plugin_cpp.cpp; do
        name=${plugin%.*}
        case $plugin in *.cpp) lang="/TP /std:c++17" ;; *) lang="/TC /std:c11" ;; esac
        # shellcheck disable=SC2086 # the flags are words
        if ! compile "$convention/$name.obj" "$plugin" /W4 /WX /$convention $lang >"$convention/$name.log" 2>&1 ||
            ! link_dll "$convention/$name.dll" "$convention/$name.obj" $static_runtime kernel32.lib \
                >>"$convention/$name.log" 2>&1; then
            echo "FAIL $plugin under /$convention does not build at /W4 /WX:"; sed 's/^/  /' "$convention/$name.log"
            fail=1
            continue
        fi
        exports=$(exports_of "$convention/$name.dll")
        case " $exports" in
        *" J5_Apply J5_HostCheck "*"j5_def_count j5_def_table j5_manifest_data "*) ;;
        *) echo "FAIL $name.dll under /$convention exports: $exports (want $want_exports, undecorated)"; fail=1 ;;
        esac
        imports=$(imports_of "$convention/$name.dll")
        [ "$imports" = "KERNEL32.dll " ] ||
            { echo "FAIL $name.dll under /$convention imports: $imports (want KERNEL32.dll alone)"; fail=1; }
        checks=$((checks + 1))
    done
    host "$(windows_path "$work/$convention/example_sections.dll")" "$(windows_path "$work/$convention/my_plugin.dll")" \
        "$(windows_path "$work/$convention/my_plugin_cpp.dll")" >"$convention/host.out" 2>&1
    status=$?
    if [ $status -ne 0 ] || ! grep -q 'J5_HostCheck of my_plugin_cpp.dll (rp4-roundtrip, restore): no failure' \
        "$convention/host.out"; then
        echo "FAIL under /$convention, trailmark-host exits $status on the three plugins:"
        grep -v '^  log' "$convention/host.out" | tr -d '\r' | tail -n 30 | sed 's/^/  /'
        fail=1
    else
        printf '/%s: %s\n' "$convention" "$(tr -d '\r' <"$convention/host.out" | tail -n 1)"
    fi
done

# expect_host NAME STATUS TEXT DLL [OPTION...]: trailmark-host on DLL ends
# with STATUS and says TEXT.
expect_host() {
    name=$1 want=$2 text=$3 dll=$4
    shift 4
    host "$@" "$(windows_path "$work/$dll")" >"$name.out" 2>&1
    status=$?
    if [ $status -ne "$want" ] || ! tr -d '\r' <"$name.out" | grep -qF "$text"; then
        echo "FAIL $name: trailmark-host exits $status (want $want) without \"$text\":"
        grep -v '^  log' "$name.out" | tr -d '\r' | tail -n 20 | sed 's/^/  /'
        fail=1
    else
        printf '%s: %s\n' "$name" "$(tr -d '\r' <"$name.out" | grep -F "$text" | head -n 1 | sed 's/^ *//')"
    fi
}

# J5_Apply without J5_CDECL, the rest of the plugin as it was.
mkdir -p mistakes/apply_Gz mistakes/apply_Gr mistakes/callback_Gz
sed 's/int J5_CDECL J5_Apply(/int J5_Apply(/' my_plugin.c >mistakes/apply.c
for row in "Gz _J5_Apply@4 __stdcall" "Gr @J5_Apply@4 __fastcall"; do
    set -- $row
    if compile "mistakes/apply_$1.obj" mistakes/apply.c /W4 /WX "/$1" >mistakes/apply.log 2>&1 &&
        link_dll "mistakes/apply_$1/my_plugin.dll" "mistakes/apply_$1.obj" $static_runtime kernel32.lib \
            >>mistakes/apply.log 2>&1; then
        expect_host "apply_without_cdecl_$1" 2 "exports $2: J5_Apply was compiled as $3 (/$1); declare it J5_CDECL" \
            "mistakes/apply_$1/my_plugin.dll"
    else
        echo "FAIL the plugin with J5_Apply without J5_CDECL does not build under /$1:"; sed 's/^/  /' mistakes/apply.log
        fail=1
    fi
done

# A writer and a reader without J5_CDECL: at /WX the compiler refuses, naming
# the convention, in C and in C++.
sed 's/static uint32_t J5_CDECL write_notes/static uint32_t write_notes/; s/static void J5_CDECL read_notes/static void read_notes/' \
    my_plugin.c >mistakes/callback.c
cp mistakes/callback.c mistakes/callback.cpp
refused=0
for row in "Gz stdcall" "Gr fastcall"; do
    set -- $row
    for lang in c cpp; do
        if compile "mistakes/callback_$1_$lang.obj" "mistakes/callback.$lang" /W4 /WX "/$1" >mistakes/callback.log 2>&1; then
            echo "FAIL a callback without J5_CDECL compiles at /W4 /WX under /$1 ($lang)"; fail=1
        elif ! grep -q "$2" mistakes/callback.log || ! grep -q 'section_writer' mistakes/callback.log; then
            echo "FAIL a callback without J5_CDECL under /$1 ($lang): the error names no $2 and section_writer:"
            sed 's/^/  /' mistakes/callback.log
            fail=1
        else
            refused=$((refused + 1))
        fi
    done
done
[ $refused -eq 4 ] && echo "a callback without J5_CDECL is refused at /W4 /WX under /Gz and /Gr, in C and in C++, naming the convention"
# Built without /WX under /Gz, the writer pops its own arguments and
# trailmark crashes after it returns: trailmark-host says what causes that.
if compile mistakes/callback_Gz.obj mistakes/callback.c /W4 /Gz >mistakes/callback.log 2>&1 &&
    link_dll mistakes/callback_Gz/my_plugin.dll mistakes/callback_Gz.obj $static_runtime kernel32.lib \
        >>mistakes/callback.log 2>&1; then
    expect_host callback_without_cdecl_Gz 1 "declare every writer and reader J5_CDECL" mistakes/callback_Gz/my_plugin.dll \
        --scenario rp4-roundtrip
else
    echo "FAIL the plugin with a callback without J5_CDECL does not build without /WX:"; sed 's/^/  /' mistakes/callback.log
    fail=1
fi

# /MD, Visual Studio's default: the example's memory routines imported from
# VCRUNTIME140.dll, which Wine has and a player's Windows may not, and the
# string routines from the UCRT, which Windows ships.
mkdir -p mistakes/md
if compile mistakes/md.obj example_sections.c /W4 /WX /Gd >mistakes/md.log 2>&1 &&
    link_dll mistakes/md/example_sections.dll mistakes/md.obj crt_snprintf.obj crt_startup.obj vcruntime140.lib \
        ucrt_string.lib kernel32.lib >>mistakes/md.log 2>&1 &&
    imports_of mistakes/md/example_sections.dll | grep -qi vcruntime140; then
    expect_host dynamic_runtime 2 "it imports VCRUNTIME140.dll, which Windows does not ship" \
        mistakes/md/example_sections.dll
    tr -d '\r' <dynamic_runtime.out | grep -qF '/MT' || { echo "FAIL dynamic_runtime: no /MT in the message"; fail=1; }
else
    echo "FAIL the /MD plugin does not build or imports no VCRUNTIME140.dll:"; sed 's/^/  /' mistakes/md.log
    fail=1
fi

[ $fail -eq 0 ] && echo "MSVC ABI: $checks DLLs under /Gd, /Gz, /Gr pass in trailmark-host from the ZIP; the ABI mistakes fail, saying why"
exit $fail
