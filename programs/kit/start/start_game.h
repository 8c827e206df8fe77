/* Starting the game as its loader does: the simulated game mapped at
   0x400000; trailmark.j5p, then each plugin, loaded (every DllMain runs,
   under trailmark's watcher); each plugin's manifest and patch table read;
   then trailmark's J5_Apply, then each plugin's, with the same kind of
   context. */
#ifndef TRAILMARK_TOOLS_KIT_START_GAME_H
#define TRAILMARK_TOOLS_KIT_START_GAME_H

#include <string>
#include <vector>

#include "programs/kit/report/run_record.h"

/* 0 when started (what makes every scenario fail is in
   record->startup_failures: a refused registration, a J5_Apply that
   returned 0, a plugin that registered no section, a replaced watcher);
   otherwise the exit status, with the reason on stderr and in
   record->start_error (a file that is no plugin, a plugin that does not
   load, a missing or malformed data export). */
int start_game(const std::string &trailmark_dir, const std::vector<std::string> &plugins, const std::string &loader,
               RunRecord *record);

/* The DLLs start_game loaded, in load order: trailmark.j5p, then each
   plugin (path as given; module: its HMODULE). */
struct LoadedDll {
    std::string path;
    void *module;
};
const std::vector<LoadedDll> &loaded_dlls();

#endif
