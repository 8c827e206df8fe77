#!/bin/sh
# The release ZIP as its users take it: unpacks it into an empty folder and
# checks what is there, the checksums, that every version it carries is the
# one in its name, and that the example builds from the unpacked folder with
# find_package. With --wine it then runs the unpacked trailmark-inspect.exe
# (--version, an inspection of files the plugin saved, and
# tests/inspect/windows_check.sh over them, and unicode_check.sh), reads both version resources
# through version.dll, runs the example's own CTest (the unpacked
# trailmark-host.exe on the example, which checks its own data through
# J5_HostCheck), loads the unpacked trailmark.j5p in
# the Wine host's "main" run, and runs the unpacked trailmark-host.exe on
# the test plugins of tests/kit (tests/kit/check_kit.sh).
#
#   tests/release/check_package.sh ZIP WIN32_BUILD_DIR [--wine]
#
# WIN32_BUILD_DIR is where the Wine host is built (WIN32_BUILD_DIR/wine-tier,
# as tests/wine/run_wine_tier.sh does). Exit status: 0 passed, 1 failed,
# 2 set-up failed, 77 --wine given but Wine cannot run programs here.
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
zip=$1
build=$2
wine=${3:-}
objdump=${OBJDUMP:-i686-w64-mingw32-objdump}
windres=${WINDRES:-i686-w64-mingw32-windres}
toolchain=$root/release/toolchain-mingw-w64-i686.cmake
case $zip in /*) ;; *) zip=$(pwd)/$zip ;; esac
case $build in /*) ;; *) build=$(pwd)/$build ;; esac

if [ "$wine" = --wine ]; then
    command -v wine >/dev/null 2>&1 || { echo "SKIP: wine is not installed"; exit 77; }
    grep -qs '^enabled' /proc/sys/fs/binfmt_misc/qemu-i386 ||
        { echo "SKIP: no qemu-i386 binfmt handler for Wine's loader (tools/wine/setup.sh)"; exit 77; }
fi

fail=0
bad() { echo "FAIL $*"; fail=1; }

name=$(basename "$zip" .zip)
version=${name#trailmark-}
version=${version%-win32}
case $name in
trailmark-*-win32) ;;
*) echo "FAIL $zip is not named trailmark-<version>-win32.zip"; exit 1 ;;
esac

work=$(mktemp -d "${TMPDIR:-/tmp}/release-check.XXXXXX") || exit 2
trap 'rm -rf "$work"' EXIT
mkdir "$work/unpacked"
(cd "$work/unpacked" && cmake -E tar xf "$zip") || { echo "FAIL $zip does not unpack"; exit 1; }
pkg=$work/unpacked/$name
[ -d "$pkg" ] || { echo "FAIL the ZIP has no top folder $name"; ls "$work/unpacked"; exit 1; }
[ "$(ls "$work/unpacked")" = "$name" ] || bad "the ZIP holds more than $name/: $(ls "$work/unpacked" | tr '\n' ' ')"

# ---- what is in it ----
want="LICENSE.txt
README.txt
SHA256SUMS
examples/CMakeLists.txt
examples/example_sections.c
include/trailmark_bytes.h
include/trailmark_host_check.h
include/trailmark_loader.h
include/trailmark_sections.h
lib/cmake/trailmark/toolchain-mingw-w64-i686.cmake
lib/cmake/trailmark/trailmarkConfig.cmake
lib/cmake/trailmark/trailmarkConfigVersion.cmake
lib/cmake/trailmark/trailmarkTargets.cmake
loader-guide.md
section-plugin-guide.md
trailmark-host.exe
trailmark-inspect.exe
trailmark.j5p"
have=$(cd "$pkg" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
[ "$have" = "$want" ] || { bad "the package holds:"; printf '%s\n' "$have" | sed 's/^/  /'; }
for h in trailmark_sections.h trailmark_loader.h trailmark_bytes.h trailmark_host_check.h; do
    cmp -s "$pkg/include/$h" "$root/include/$h" || bad "include/$h is not the tree's include/$h"
done
# The guides get Windows line ends, like the other text files.
for g in section-plugin-guide.md loader-guide.md; do
    tr -d '\r' <"$pkg/$g" | cmp -s - "$root/docs/$g" || bad "$g is not the tree's docs/$g"
done
cmp -s "$pkg/examples/example_sections.c" "$root/examples/example_sections.c" ||
    bad "examples/example_sections.c is not the tree's"
grep -q "MIT License" "$pkg/LICENSE.txt" || bad "LICENSE.txt is not the MIT licence"

# ---- checksums: every other file, each once ----
listed=$(sed 's/^[0-9a-f]\{64\}  //' "$pkg/SHA256SUMS" | LC_ALL=C sort)
others=$(printf '%s\n' "$have" | grep -vx SHA256SUMS)
[ "$listed" = "$others" ] || bad "SHA256SUMS does not list exactly the other files"
if ! out=$(cd "$pkg" && sha256sum --strict -c SHA256SUMS 2>&1); then
    bad "sha256sum -c SHA256SUMS:"; printf '%s\n' "$out" | grep -v ': OK$' | sed 's/^/  /'
fi

# ---- one version everywhere ----
# hex_bytes VA COUNT: COUNT bytes of the DLL's image at VA, one hex pair a line.
dll=$pkg/trailmark.j5p
hex_bytes() {
    $objdump -s --start-address=$(($1)) --stop-address=$(($1 + $2)) "$dll" |
        awk '/^ [0-9a-f]+ / { for (i = 2; i <= 5; i++) if ($i ~ /^[0-9a-f]+$/) print $i }' |
        sed 's/\(..\)/\1\n/g' | grep . | head -n "$2"
}
le32() { printf '0x%s%s%s%s\n' "$4" "$3" "$2" "$1"; }
base=$($objdump -p "$dll" | sed -n 's/^ImageBase[[:space:]]*//p')
dump=$($objdump -p "$dll")
index=$(printf '%s\n' "$dump" | sed -n 's/^[[:space:]]*\[ *\([0-9]*\)\] j5_manifest_data$/\1/p')
rva=$(printf '%s\n' "$dump" | sed -n "s/^[[:space:]]*\[ *$index\] +base\[ *[0-9]*\] \([0-9a-f]*\) Export RVA\$/\1/p")
if [ -z "$index" ] || [ -z "$rva" ]; then
    bad "trailmark.j5p: no j5_manifest_data export"
else
    manifest=$((0x$base + 0x$rva))
    pointer=$(le32 $(hex_bytes $((manifest + 12)) 4))
    manifest_version=$(for h in $(hex_bytes "$pointer" 32 | sed '/^00$/,$d'); do
        printf "\\$(printf '%03o' "0x$h")"; done)
    [ "$manifest_version" = "$version" ] || bad "the manifest's version is \"$manifest_version\", the ZIP's $version"
fi
numeric=$(printf '%s' "$version" | tr . ,)
for f in trailmark.j5p trailmark-inspect.exe trailmark-host.exe; do
    rc=$($windres -i "$pkg/$f" -O rc 2>/dev/null | tr -d ' ')
    for line in "FILEVERSION$numeric,0" "PRODUCTVERSION$numeric,0" "VALUE\"FileVersion\",\"$version\"" \
        "VALUE\"ProductVersion\",\"$version\"" "VALUE\"OriginalFilename\",\"$f\"" "VALUE\"ProductName\",\"trailmark\""; do
        printf '%s\n' "$rc" | grep -qxF "$line" || bad "$f: no $line in its VERSIONINFO"
    done
    printf '%s\n' "$rc" | grep -q '^VALUE"FileDescription","..*"$' || bad "$f: no FileDescription in its VERSIONINFO"
done
head -n 1 "$pkg/README.txt" | tr -d '\r' | grep -qx "trailmark $version" || bad "README.txt does not begin with trailmark $version"

# ---- the example, built from the unpacked folder ----
# With the package's own toolchain file, which finds the package by itself
# although it keeps find_package inside the target's roots.
if cmake -S "$pkg/examples" -B "$work/example" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$pkg/lib/cmake/trailmark/toolchain-mingw-w64-i686.cmake" >"$work/example.log" 2>&1 &&
    cmake --build "$work/example" >>"$work/example.log" 2>&1 && [ -f "$work/example/example_sections.dll" ]; then
    :
else
    bad "the example does not build from the unpacked package:"; tail -n 20 "$work/example.log"
fi

if [ "$wine" != --wine ] || [ $fail -ne 0 ]; then
    [ $fail -eq 0 ] && echo "$name.zip: contents, checksums and version $version as expected"
    exit $fail
fi

# ---- under Wine ----
windows_path() { printf 'Z:%s' "$1" | tr / '\\'; }
if [ ! -f "$build/wine-tier/CMakeCache.txt" ]; then
    cmake -S "$root/tests/wine" -B "$build/wine-tier" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" >"$work/host.log" 2>&1 ||
        { echo "configuring the Wine host failed"; cat "$work/host.log"; exit 2; }
fi
cmake --build "$build/wine-tier" -j2 --target trailmark_wine_host >"$work/host.log" 2>&1 ||
    { echo "building the Wine host failed"; tail -n 20 "$work/host.log"; exit 2; }

out=$("$root/tools/wine/run.sh" "$pkg/trailmark-inspect.exe" --version 2>&1 | tr -d '\r')
[ "$out" = "trailmark-inspect $version" ] || bad "trailmark-inspect.exe --version printed: $out"

# The version resources as Windows reads them (version.dll), as Explorer's
# properties show them.
${MINGW_GCC:-i686-w64-mingw32-gcc} -O2 -o "$work/file_version.exe" "$root/tests/release/file_version.c" -lversion ||
    { echo "building file_version.exe failed"; exit 2; }
"$root/tools/wine/run.sh" "$work/file_version.exe" "$(windows_path "$pkg/trailmark.j5p")" \
    "$(windows_path "$pkg/trailmark-inspect.exe")" "$(windows_path "$pkg/trailmark-host.exe")" >"$work/versions.log" 2>&1 || bad "file_version.exe failed:"
tr -d '\r' <"$work/versions.log" | sed 's/^/  /'
for f in "trailmark.j5p 2" "trailmark-inspect.exe 1" "trailmark-host.exe 1"; do
    set -- $f
    want="$(windows_path "$pkg/$1")|fixed $version.0|product $version.0|type $2|$version|$version|trailmark|"
    tr -d '\r' <"$work/versions.log" | grep -qF "$want" || bad "$1: Windows reads another version resource"
done

# The example's own test, as an author runs it: the unpacked
# trailmark-host.exe on the example built from the unpacked folder (Wine
# through tools/wine/run.sh here: a fresh prefix and a time limit).
if ! { cmake -S "$pkg/examples" -B "$work/example" -DWINE="$root/tools/wine/run.sh" >>"$work/example.log" 2>&1 &&
    ctest --test-dir "$work/example" --no-tests=error --output-on-failure -V >"$work/example-test.log" 2>&1; }; then
    bad "the example's test in trailmark-host:"
    tail -n 5 "$work/example.log" | sed 's/^/  /'
    tr -d '\r' <"$work/example-test.log" | tail -n 40 | sed 's/^/  /'
fi
# The example checks its own data: the kit called its J5_HostCheck.
for line in "J5_HostCheck of example_sections.dll (rp4-roundtrip, restore): no failure" \
    "J5_HostCheck of example_sections.dll (gst-roundtrip, load): no failure"; do
    grep -qF "$line" "$work/example-test.log" || bad "the example's test: no line $line"
done

# The host loads trailmark.j5p and example_sections.dll from its own folder:
# run it inside the unpacked folder, with the example built from it.
cp "$build/wine-tier/trailmark_wine_host.exe" "$work/example/example_sections.dll" "$pkg/" || exit 2
mkdir "$work/files"
if ! "$root/tools/wine/run.sh" "$pkg/trailmark_wine_host.exe" main "$(windows_path "$work/files")" \
    >"$work/main.log" 2>&1; then
    bad "the Wine host's main run with the unpacked trailmark.j5p:"; tr -d '\r' <"$work/main.log" | grep -v '^PASS' | sed 's/^/  /'
fi

# The unpacked tool over files the unpacked plugin saved.
for f in career.rp4 slot.gst; do
    [ -f "$work/files/$f" ] || bad "the host's main run left no $f"
done
if [ $fail -eq 0 ]; then
    "$root/tools/wine/run.sh" "$pkg/trailmark-inspect.exe" verify \
        "$(windows_path "$work/files/career.rp4")" "$(windows_path "$work/files/slot.gst")" >"$work/verify.log" 2>&1
    status=$?
    tr -d '\r' <"$work/verify.log" | sed 's/^/  /'
    [ $status -eq 0 ] || bad "trailmark-inspect.exe verify exited $status"
    out=$("$root/tools/wine/run.sh" "$pkg/trailmark-inspect.exe" "$(windows_path "$work/files/career.rp4")" 2>&1 | tr -d '\r')
    printf '%s\n' "$out" | sed 's/^/  /'
    printf '%s\n' "$out" | grep -q 'CRC ok' || bad "trailmark-inspect.exe career.rp4: no sound block"
    printf '%s\n' "$out" | grep -q 'example.notes' || bad "trailmark-inspect.exe career.rp4: no example.notes section"
    sh "$root/tests/inspect/windows_check.sh" "$pkg/trailmark-inspect.exe" "$work/files" || bad "trailmark-inspect.exe on Windows paths"
    sh "$root/tests/inspect/unicode_check.sh" "$pkg/trailmark-inspect.exe" "$pkg/trailmark-host.exe" ||
        bad "trailmark-inspect.exe and trailmark-host.exe on names in other scripts"
fi

# The unpacked trailmark-host on the test plugins (built in this build's tests/kit).
sh "$root/tests/kit/check_kit.sh" "$pkg" "$build/tests/kit" "$work" "$version" || fail=1

[ $fail -eq 0 ] && echo "$name.zip: contents, checksums, version $version; under Wine the unpacked tool, plugin and kit work"
exit $fail
