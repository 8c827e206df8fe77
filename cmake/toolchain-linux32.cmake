# 32-bit Linux, run under qemu-i386 because this machine refuses i386 programs.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_ASM_COMPILER gcc)
set(CMAKE_C_FLAGS_INIT "-m32")
set(CMAKE_CXX_FLAGS_INIT "-m32")
set(CMAKE_ASM_FLAGS_INIT "-m32")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-m32")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
find_program(QEMU_I386 qemu-i386-static REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${QEMU_I386})
# The 32-bit AddressSanitizer runtime takes the top of user memory from the
# stack's place (0xBFFFFFFF); qemu-user 7.2 hands out mmap regions near
# 0xFC000000, above it, so the first large allocation trips an ASan CHECK.
# qemu-user 9.1 and later keep them below.
execute_process(COMMAND ${QEMU_I386} --version OUTPUT_VARIABLE _tm_qemu_version ERROR_QUIET)
string(REGEX MATCH "version ([0-9]+\\.[0-9]+)" _tm_qemu_version "${_tm_qemu_version}")
if(NOT CMAKE_MATCH_1 OR CMAKE_MATCH_1 VERSION_LESS 9.1)
  message(FATAL_ERROR "${QEMU_I386} is qemu ${CMAKE_MATCH_1}; the 32-bit tests need qemu-user 9.1 or later "
    "(tools/install-deps.sh installs it from bookworm-backports)")
endif()
