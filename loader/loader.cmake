# Sources of the reference loader: what a game's loader does to start
# trailmark and other plugins (load the module, read its PE headers, build
# the apply context with its write and log). simgame.cmake takes them into
# the simulated game, which runs them.
set(LOADER_DIR ${CMAKE_CURRENT_LIST_DIR})
set(LOADER_SOURCES ${LOADER_DIR}/apply_context.cpp ${LOADER_DIR}/pe_file.cpp)
set(LOADER_LINUX_SOURCES ${LOADER_DIR}/load_so.cpp)
set(LOADER_WIN32_SOURCES ${LOADER_DIR}/load_win32.cpp)
