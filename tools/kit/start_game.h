/* Starting the game as its loader does: the simulated game mapped at
   0x400000, trailmark.j5p loaded and applied, then each plugin loaded in
   order and started through its own J5_Apply with the same kind of
   context. */
#ifndef TRAILMARK_TOOLS_KIT_START_GAME_H
#define TRAILMARK_TOOLS_KIT_START_GAME_H

#include <string>
#include <vector>

#include "tools/kit/run_record.h"

/* 0 when started (failed starts of plugins are in record->startup_failures);
   otherwise the exit status, with the reason on stderr and in
   record->start_error. */
int start_game(const std::string &trailmark_dir, const std::vector<std::string> &plugins, RunRecord *record);

#endif
