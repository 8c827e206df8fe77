/* The game's exit, a worker's last step: FreeLibrary of each plugin in
   reverse load order, then of trailmark.j5p, so that each DLL_PROCESS_DETACH
   and each C++ plugin's static destructors run while the parent watches,
   named "the exit of X". The loader catches an exception that leaves a
   DllMain and goes on as if it had returned; here it is the crash it is. */
#ifndef TRAILMARK_TOOLS_KIT_GAME_EXIT_H
#define TRAILMARK_TOOLS_KIT_GAME_EXIT_H

#include "programs/kit/report/run_record.h"

/* What the exit logs or fails goes into step; a crash ends the worker
   with its crash record. */
void exit_game(Scenario &step);

#endif
