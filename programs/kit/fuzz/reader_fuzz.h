/* The reader-fuzz scenario: each section the plugins save, cut, damaged
   and foreign (reader_fuzz_cases.h), handed to its reader as
   STATUS_PRESENT through trailmark's own restore and load, in a block
   whose last byte lies just before a no-access page
   (reader_fuzz_guard.h). A case travels as the only section of the block
   of an RP4 or GST file in --dir (or the current folder); the file stays
   only when the case crashed or hung, for --replay. */
#ifndef TRAILMARK_TOOLS_KIT_READER_FUZZ_H
#define TRAILMARK_TOOLS_KIT_READER_FUZZ_H

#include "programs/kit/start/command_line.h"
#include "programs/kit/report/run_record.h"

/* --fuzz cases for every saved section, or the one case of --replay. */
void reader_fuzz(Scenario &scenario, const Options &options);

#endif
