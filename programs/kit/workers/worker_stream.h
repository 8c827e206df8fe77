/* The worker's side of the line protocol to its parent: one record a line
   (line_fields.h), written to the records file the parent handed down, as soon as
   it is known, so that whatever kills the worker the parent keeps what ran
   before. Without that file (not a worker) nothing is sent.

   Records, by their first field:
     R what              the callback running now ("" none)
     S step offset time  a step begins;   E step offset time   it ended; offset: how
                         far its stdout and stderr file had been written then;
                         time: the clock in microseconds (clock.h)
     L line / F reason / D delivery / W writer call   added to the step (before
                         the first S: to the start-up log and failures)
     G kind section registered reason code      a registration
     X reason            the game could not be started
     C code address module offset import caller fence   the worker crashed; import:
                         "DLL!FUNCTION" for a call of an import its DLL does not export;
                         fence: an access at a fence in words (fence_fault.h)
     Q                   the worker is done: every step ran, the exit (game_exit.h)
                         last; then it ends with status 0 */
#ifndef TRAILMARK_TOOLS_KIT_WORKER_STREAM_H
#define TRAILMARK_TOOLS_KIT_WORKER_STREAM_H

#include <cstdint>
#include <string>

#include "programs/kit/report/run_record.h"

/* Takes the records file from the handle value the parent announced. */
void stream_open(uintptr_t announced);
void stream_fields(const std::vector<std::string> &fields);
void stream_running(const std::string &what);
/* Whose additions stream_flush sends: the run, and the step now running
   (null: start-up). */
void stream_follow(RunRecord *record, Scenario *step);
/* Sends what was added to the record and the step since the last flush. */
void stream_flush();
/* The crash record, from the exception filter: no allocation, no C runtime.
   import: "DLL!FUNCTION" of a Wine stub, or ""; caller: "MODULE+0xOFFSET"
   of the call that jumped to a null address, or ""; fence: fence_fault_text's. */
void stream_crash(uint32_t code, uint32_t address, const char *module, uint32_t offset, const char *import,
                  const char *caller, const char *fence);

#endif
