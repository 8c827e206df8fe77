#!/bin/sh
# A new author's first plugin, from the unpacked ZIP alone: the plugin of the
# guide's section 1 and the CMakeLists.txt of its section 13 (both taken
# from the unpacked section-plugin-guide.md), built and tested by the
# commands README.txt gives (taken from the unpacked README.txt, run as they
# stand with RELEASE replaced by the unpacked folder as a relative path, as
# an author may type it): MinGW-w64 through the package's toolchain file,
# trailmark-host.exe under Wine through CTest,
# with a JUnit file. Once in C, once in C++ (the same plugin as
# my_plugin.cpp, with the guide's C++ writer and reader, which use
# std::string and exceptions, appended). Each must pass, leave a JUnit file
# without failures, and import no MinGW runtime DLL.
#
#   tests/release/first_plugin.sh ZIP
#
# Exit status: 0 passed, 1 failed, 2 set-up failed, 77 Wine cannot run here.
set -u
zip=$1
objdump=${OBJDUMP:-i686-w64-mingw32-objdump}
case $zip in /*) ;; *) zip=$(pwd)/$zip ;; esac
command -v wine >/dev/null 2>&1 || { echo "SKIP: wine is not installed"; exit 77; }
grep -qs '^enabled' /proc/sys/fs/binfmt_misc/qemu-i386 ||
    { echo "SKIP: no qemu-i386 binfmt handler for Wine's loader (tools/wine/setup.sh)"; exit 77; }

work=$(mktemp -d "${TMPDIR:-/tmp}/first-plugin.XXXXXX") || exit 2
cleanup() {
    for prefix in "$work"/*/wine-prefix; do
        [ -d "$prefix" ] && WINEPREFIX=$prefix wineserver -k >/dev/null 2>&1
    done
    rm -rf "$work"
}
trap cleanup EXIT
mkdir "$work/unpacked"
(cd "$work/unpacked" && cmake -E tar xf "$zip") || { echo "FAIL $zip does not unpack"; exit 1; }
pkg=$work/unpacked/$(basename "$zip" .zip)
guide=$work/guide.md
tr -d '\r' <"$pkg/section-plugin-guide.md" >"$guide"

# block LANG PATTERN: the first ```LANG block of the guide holding PATTERN.
block() {
    awk -v lang="$1" -v pattern="$2" '
        $0 == "```" lang { inside = 1; text = ""; next }
        inside && /^```/ { inside = 0; if (index(text, pattern)) { printf "%s", text; exit } next }
        inside { text = text $0 "\n" }
    ' "$guide"
}
# The README's commands: the indented block that begins with the Wine settings.
tr -d '\r' <"$pkg/README.txt" | awk '/^  export WINEPREFIX=/ { inside = 1 } inside && /^$/ { exit } inside' |
    sed 's/^  //' | sed "s|RELEASE|../unpacked/$(basename "$pkg")|g" >"$work/commands.sh"
grep -q '^ctest ' "$work/commands.sh" || { echo "FAIL README.txt gives no commands ending in ctest:"; cat "$work/commands.sh"; exit 1; }

fail=0
for lang in c cpp; do
    dir=$work/$lang
    mkdir -p "$dir/my_plugin"
    block c 'J5_Apply(const j5_apply_ctx' >"$dir/my_plugin/my_plugin.$lang"
    block cmake 'project(my_plugin' >"$dir/my_plugin/CMakeLists.txt"
    [ -s "$dir/my_plugin/my_plugin.$lang" ] && [ -s "$dir/my_plugin/CMakeLists.txt" ] ||
        { echo "FAIL the guide has no plugin block or no CMakeLists block"; exit 1; }
    if [ $lang = cpp ]; then
        block cpp 'std::string' >>"$dir/my_plugin/my_plugin.cpp"
        sed -i 's/my_plugin\.c\([ )]\)/my_plugin.cpp\1/' "$dir/my_plugin/CMakeLists.txt"
        # As the guide says for C++: the project's language CXX in place of C.
        sed -i 's/LANGUAGES C)/LANGUAGES CXX)/' "$dir/my_plugin/CMakeLists.txt"
        grep -q 'LANGUAGES CXX)' "$dir/my_plugin/CMakeLists.txt" || { echo "FAIL the CMakeLists block names no LANGUAGES C"; exit 1; }
        grep -q 'my_plugin\.cpp' "$dir/my_plugin/CMakeLists.txt" || { echo "FAIL the CMakeLists block names no my_plugin.c"; exit 1; }
    fi
    if ! (cd "$dir" && sh -e "$work/commands.sh") >"$dir/log" 2>&1; then
        echo "FAIL the README's commands for the guide's plugin in $lang:"; tail -n 40 "$dir/log" | tr -d '\r' | sed 's/^/  /'
        fail=1
        continue
    fi
    junit=$dir/build/my_plugin-junit.xml
    if [ ! -f "$junit" ]; then
        echo "FAIL $lang: no $junit"; fail=1
    elif ! grep -q '<testsuite[^>]* failures="0"' "$junit" || ! grep -q '<testcase' "$junit"; then
        echo "FAIL $lang: the JUnit file has no passing test cases:"; sed 's/^/  /' "$junit"; fail=1
    fi
    imports=$($objdump -p "$dir/build/my_plugin.dll" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z' | LC_ALL=C sort -u | tr '\n' ' ')
    case " $imports" in
    *" libgcc"* | *" libstdc++"* | *" libwinpthread"*) echo "FAIL $lang: my_plugin.dll needs MinGW runtime DLLs: $imports"; fail=1 ;;
    esac
    if [ $lang = cpp ] && ! $objdump -t "$dir/build/my_plugin.dll" | grep -q 'register_driver'; then
        echo "FAIL cpp: the C++ part was not built into my_plugin.dll"; fail=1
    fi
    echo "$lang: $(grep -o 'tests="[0-9]*"' "$junit" | head -n 1) scenarios in trailmark-host; my_plugin.dll imports $imports"
done
[ $fail -eq 0 ] && echo "the guide's first plugin, in C and in C++, builds and passes in trailmark-host by README.txt's commands"
exit $fail
