# A CMake toolchain file for section plugins: 32-bit Windows DLLs built with
# MinGW-w64 (i686) on Linux. It sits in the trailmark package's folder
# (lib/cmake/trailmark/), and finds that package wherever the release was
# unpacked:
#
#   cmake -S my_plugin -B build -DCMAKE_TOOLCHAIN_FILE="$(realpath <release folder>)/lib/cmake/trailmark/toolchain-mingw-w64-i686.cmake"
#
# Like any cross toolchain it keeps find_package() and friends inside the
# target's root (CMAKE_FIND_ROOT_PATH_MODE_* ONLY), so a Linux library is
# never picked up by mistake; the release folder is one of those roots.
# Compiler names: i686-w64-mingw32-gcc and -g++ (Debian's and Ubuntu's
# g++-mingw-w64-i686, Fedora's mingw32-gcc-c++); set MINGW_PREFIX to
# another prefix, MINGW_ROOT to another sysroot.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

if(NOT DEFINED MINGW_PREFIX)
  set(MINGW_PREFIX i686-w64-mingw32)
endif()
if(NOT DEFINED MINGW_ROOT)
  set(MINGW_ROOT /usr/${MINGW_PREFIX})
endif()
# try_compile() projects read this file again: hand them the same choice.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES MINGW_PREFIX MINGW_ROOT)
set(CMAKE_C_COMPILER ${MINGW_PREFIX}-gcc)
set(CMAKE_CXX_COMPILER ${MINGW_PREFIX}-g++)
set(CMAKE_ASM_COMPILER ${MINGW_PREFIX}-gcc)
set(CMAKE_RC_COMPILER ${MINGW_PREFIX}-windres)

# The release folder: three levels up from lib/cmake/trailmark. trailmark's
# own build uses this file from its source tree, where there is none.
get_filename_component(trailmark_release_root "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
list(APPEND CMAKE_FIND_ROOT_PATH ${MINGW_ROOT})
if(EXISTS "${trailmark_release_root}/include/trailmark_sections.h")
  list(APPEND CMAKE_FIND_ROOT_PATH ${trailmark_release_root})
endif()
list(REMOVE_DUPLICATES CMAKE_FIND_ROOT_PATH)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
