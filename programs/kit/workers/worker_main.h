/* The worker: trailmark-host started by itself (hidden option --worker
   PIPE) to start the game and run the steps given with --run, streaming
   everything to the parent (worker_stream.h). The game and the scenarios
   run on a thread of their own; an unhandled exception on any thread is
   reported by the main thread, on a stack that did not overflow, before the
   worker ends with the exception's code. */
#ifndef TRAILMARK_TOOLS_KIT_WORKER_MAIN_H
#define TRAILMARK_TOOLS_KIT_WORKER_MAIN_H

#include <string>

#include "programs/kit/start/command_line.h"

int worker_main(const Options &options, const std::string &trailmark_dir);

#endif
