# trailmark-inspect for Linux players (Steam Deck and other distributions
# included), built inside the win32 build for the release's linux/ folder:
# a native x86-64 sub-build of this source tree with the machine's gcc,
# making only trailmark-inspect (programs/inspect against posix/, as the
# linux32 and native presets do).
#
# It runs where the player's system has none of the build machine's
# libraries: linked statically, the kernel32 stand-in too
# (TRAILMARK_STATIC_PROGRAMS), as a static PIE, so it still loads at a
# random address. The same commit gives the same bytes in any build folder:
# stripped, no build id, and the source and build folders mapped away in
# whatever the compiler records of them.

find_program(TRAILMARK_LINUX_CC NAMES gcc DOC "The machine's C compiler, for the release's Linux trailmark-inspect")
find_program(TRAILMARK_LINUX_CXX NAMES g++ DOC "The machine's C++ compiler, for the release's Linux trailmark-inspect")
if(NOT TRAILMARK_LINUX_CC OR NOT TRAILMARK_LINUX_CXX)
  message(FATAL_ERROR "no gcc and g++ for the release's Linux trailmark-inspect (tools/install-deps.sh installs them)")
endif()

include(ExternalProject)
set(linux_build ${CMAKE_CURRENT_BINARY_DIR}/linux-x86_64)
set(linux_flags "-ffile-prefix-map=${PROJECT_SOURCE_DIR}=. -ffile-prefix-map=${linux_build}=.")
set(TRAILMARK_LINUX_INSPECT ${linux_build}/programs/inspect/trailmark-inspect)
ExternalProject_Add(linux_inspect
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${linux_build}
  CMAKE_GENERATOR ${CMAKE_GENERATOR}
  CMAKE_CACHE_ARGS
    -DCMAKE_BUILD_TYPE:STRING=Release
    -DCMAKE_C_COMPILER:FILEPATH=${TRAILMARK_LINUX_CC}
    -DCMAKE_CXX_COMPILER:FILEPATH=${TRAILMARK_LINUX_CXX}
    -DCMAKE_C_FLAGS:STRING=${linux_flags}
    -DCMAKE_CXX_FLAGS:STRING=${linux_flags}
    -DCMAKE_POSITION_INDEPENDENT_CODE:BOOL=ON
    "-DCMAKE_EXE_LINKER_FLAGS:STRING=-static-pie -s -Wl,--build-id=none"
    -DTRAILMARK_STATIC_PROGRAMS:BOOL=ON
    -DTRAILMARK_TESTS:BOOL=OFF
  BUILD_COMMAND ${CMAKE_COMMAND} --build ${linux_build} --target trailmark-inspect
  BUILD_BYPRODUCTS ${TRAILMARK_LINUX_INSPECT}
  # The sub-build's own rules decide what is out of date.
  BUILD_ALWAYS ON
  INSTALL_COMMAND "")
install(PROGRAMS ${TRAILMARK_LINUX_INSPECT} DESTINATION linux)
