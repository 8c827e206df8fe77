# Sources of the simulated game and the reference loader that starts plugins
# in it, for every project that builds it: the top project (linux32: the
# end-to-end tests and the demo; win32: trailmark-host) and the Wine tier's
# own project (tests/wine).
include(${CMAKE_CURRENT_LIST_DIR}/../loader/loader.cmake)
set(SIMGAME_DIR ${CMAKE_CURRENT_LIST_DIR})
set(SIMGAME_SOURCES ${SIMGAME_DIR}/host_image.S ${SIMGAME_DIR}/sim_host.cpp ${LOADER_SOURCES})
set(SIMGAME_LINUX_SOURCES ${SIMGAME_DIR}/region_linux.cpp ${LOADER_LINUX_SOURCES})
set(SIMGAME_WIN32_SOURCES ${SIMGAME_DIR}/region_win32.cpp ${LOADER_WIN32_SOURCES}
  ${SIMGAME_DIR}/small_runtime_win32.cpp)
