#!/bin/sh
# A section plugin's own project against an installed trailmark: installs the
# win32 build with `cmake --install`, moves the installed folder elsewhere
# (a package must not depend on where it was installed), then configures
# and builds the installed examples/ as an outside project with MinGW-w64,
# which finds trailmark with find_package(trailmark CONFIG REQUIRED) and
# links trailmark::sections. Checks that the DLL it builds exports what the
# loader starts it with (manifest, patch table, J5_Apply) and the example's
# init and report functions, and imports only from KERNEL32 and msvcrt;
# that asking for a later major version is refused; and that a 64-bit
# project is told the package is unsuitable.
#
#   tests/release/outside_project.sh WIN32_BUILD_DIR
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$1
objdump=${OBJDUMP:-i686-w64-mingw32-objdump}
work=$(mktemp -d "${TMPDIR:-/tmp}/release-sdk.XXXXXX") || exit 2
trap 'rm -rf "$work"' EXIT
# The author's own MinGW toolchain, not the package's: it knows nothing of
# trailmark, so CMAKE_PREFIX_PATH alone must find the package.
toolchain=$work/own-toolchain.cmake
cat >"$toolchain" <<'CMAKE'
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER i686-w64-mingw32-gcc)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++)
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)
CMAKE

cmake --install "$build" --prefix "$work/installed" >"$work/install.log" 2>&1 ||
    { echo "cmake --install $build failed:"; cat "$work/install.log"; exit 1; }
mv "$work/installed" "$work/moved"
prefix=$work/moved

for f in include/trailmark_sections.h include/trailmark_loader.h include/trailmark_host_check.h section-plugin-guide.md loader-guide.md \
    lib/cmake/trailmark/trailmarkConfig.cmake \
    lib/cmake/trailmark/trailmarkConfigVersion.cmake examples/CMakeLists.txt examples/example_sections.c; do
    [ -f "$prefix/$f" ] || { echo "not installed: $f"; exit 1; }
done
if grep -rl -e "$root" -e "$build" "$prefix/lib/cmake" "$prefix/examples"; then
    echo "the installed CMake files above name the source or build folder"; exit 1
fi

if ! cmake -S "$prefix/examples" -B "$work/example" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_PREFIX_PATH="$prefix" >"$work/configure.log" 2>&1; then
    echo "configuring the installed example failed:"; cat "$work/configure.log"; exit 1
fi
if ! cmake --build "$work/example" >"$work/build.log" 2>&1; then
    echo "building the installed example failed:"; cat "$work/build.log"; exit 1
fi
dll=$work/example/example_sections.dll
[ -f "$dll" ] || { echo "the example built no example_sections.dll"; ls "$work/example"; exit 1; }

fail=0
dump=$($objdump -p "$dll")
for name in J5_Apply J5_HostCheck j5_manifest_data j5_def_table j5_def_count example_sections_init example_sections_report; do
    printf '%s\n' "$dump" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | grep -q "\] $name\$" ||
        { echo "example_sections.dll does not export $name"; fail=1; }
done
imports=$(printf '%s\n' "$dump" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u | tr '\n' ' ')
[ "$imports" = "kernel32.dll msvcrt.dll " ] || { echo "example_sections.dll imports from: $imports"; fail=1; }

# The package's version file refuses a request for the next major version.
major=$(sed -n 's/^set(PACKAGE_VERSION "\([0-9]*\)\..*/\1/p' "$prefix/lib/cmake/trailmark/trailmarkConfigVersion.cmake")
mkdir -p "$work/next-major"
cat >"$work/next-major/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.20)
project(next_major NONE)
find_package(trailmark $((major + 1)).0 CONFIG REQUIRED)
CMAKE
if cmake -S "$work/next-major" -B "$work/next-major/build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
    >"$work/next-major.log" 2>&1; then
    echo "find_package(trailmark $((major + 1)).0) accepted version $major.x"; fail=1
elif ! tr -s ' \n' ' ' <"$work/next-major.log" | grep -q 'compatible with requested version'; then
    echo "find_package(trailmark $((major + 1)).0) failed for another reason:"; cat "$work/next-major.log"; fail=1
fi

# A 64-bit project (the machine's own compiler) must not get the package:
# it would build a plugin the 32-bit game cannot load.
mkdir -p "$work/64-bit"
cat >"$work/64-bit/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.20)
project(sixty_four C)
if(NOT CMAKE_SIZEOF_VOID_P EQUAL 8)
  message(FATAL_ERROR "this check needs a 64-bit C compiler, got ${CMAKE_SIZEOF_VOID_P}-byte pointers")
endif()
find_package(trailmark CONFIG REQUIRED)
CMAKE
if cmake -S "$work/64-bit" -B "$work/64-bit/build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >"$work/64-bit.log" 2>&1; then
    echo "a 64-bit project found the package:"; cat "$work/64-bit.log"; fail=1
elif ! tr -s ' \n' ' ' <"$work/64-bit.log" |
    grep -q 'version: [0-9.]* (32bit), unsuitable: trailmark plugins are 32-bit and this project is 64-bit'; then
    echo "a 64-bit project was refused without the unsuitable message:"; cat "$work/64-bit.log"; fail=1
fi

[ $fail -eq 0 ] && echo "installed package: the example builds outside the tree against trailmark::sections;" \
    "a 64-bit project is told it is unsuitable"
exit $fail
