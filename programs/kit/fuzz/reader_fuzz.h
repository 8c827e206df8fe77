/* The reader-fuzz scenario: each section the plugins save, cut, damaged
   and foreign (reader_fuzz_cases.h), handed to its reader as
   STATUS_PRESENT. The plugins' save and its first restore or load are the
   game's own; the cases then reach each reader from inside trailmark's
   delivery of that file, through the reader's fence, with the status,
   view and refusals the game's delivery gives (reader_fuzz.cpp). A reader
   the kit has no stand-in for gets each case through trailmark's own
   restore and load of a file per case, in a block whose last byte lies
   just before a no-access page (reader_fuzz_guard.h). A case's file, an
   RP4 or GST file in --dir (or the current folder) whose block holds the
   case as its only section, stays only when the case crashed or hung, for
   --replay, which runs it through the game's restore or load. */
#ifndef TRAILMARK_TOOLS_KIT_READER_FUZZ_H
#define TRAILMARK_TOOLS_KIT_READER_FUZZ_H

#include "programs/kit/start/command_line.h"
#include "programs/kit/report/run_record.h"

/* --fuzz cases for every saved section, or the one case of --replay. */
void reader_fuzz(Scenario &scenario, const Options &options);

#endif
