/* The parent's run: every scenario in worker processes (worker_main.h),
   their records gathered into the run record. The scenarios that share the
   plugins as given run one after another in one worker; when a worker dies
   (a crash, a plugin ending the process, a time-out) the step it was in
   fails with what was running, and the rest go on in a new worker. The
   halves of upgrade and downgrade each start a worker of their own. */
#ifndef TRAILMARK_TOOLS_KIT_RUN_WORKERS_H
#define TRAILMARK_TOOLS_KIT_RUN_WORKERS_H

#include <string>

#include "programs/kit/start/command_line.h"
#include "programs/kit/report/run_record.h"

/* Fills record; when the game cannot be started with the plugins as given,
   record->start_error says why and no scenario ran. */
void run_in_workers(const Options &options, const std::string &trailmark_dir, const std::string &folder,
                    RunRecord *record);

#endif
