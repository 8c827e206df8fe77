# Sources of the simulated game, for every project that builds it: the top
# project (linux32: the host tests and the demo; win32: trailmark-host) and
# the Wine tier's own project (tests/wine).
set(SIMGAME_DIR ${CMAKE_CURRENT_LIST_DIR})
set(SIMGAME_SOURCES ${SIMGAME_DIR}/host_image.S ${SIMGAME_DIR}/sim_host.cpp
  ${SIMGAME_DIR}/apply_context.cpp ${SIMGAME_DIR}/pe_file.cpp)
set(SIMGAME_LINUX_SOURCES ${SIMGAME_DIR}/region_linux.cpp ${SIMGAME_DIR}/load_so.cpp)
set(SIMGAME_WIN32_SOURCES ${SIMGAME_DIR}/region_win32.cpp ${SIMGAME_DIR}/load_win32.cpp
  ${SIMGAME_DIR}/small_runtime_win32.cpp)
