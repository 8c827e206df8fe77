/* trailmark's watcher, as trailmark-host uses it: every registration, writer
   call and reader call that the real DLL reports goes into the run record,
   and so does everything logged. Nothing here recomputes what trailmark
   did. */
#ifndef TRAILMARK_TOOLS_KIT_WATCH_H
#define TRAILMARK_TOOLS_KIT_WATCH_H

#include <set>
#include <string>

#include "sections/trailmark_sections.h"
#include "tools/kit/run_record.h"

/* What the writers of one save produced, by file kind. */
struct SaveTally {
    std::set<std::string> written[2]; /* sections with 1..capacity bytes: rp4, gst */
    bool overflow[2] = {false, false};
    /* The game's native closes done when the first RP4 writer ran: 0 when
       the block was built right after the base write, 1 at the close. */
    int closes_before_rp4_writers = -1;
    /* Sections whose readers should find them: none when a writer
       overflowed, since that costs the whole block. */
    std::set<std::string> saved(int kind) const { return overflow[kind] ? std::set<std::string>{} : written[kind]; }
};
enum { KIND_RP4 = 0, KIND_GST = 1 };

/* Starts the watcher and the log sink; before any scenario, events and log
   lines count as start-up. */
void watch_start(const j5_diagnostics *diagnostics, RunRecord *record);
/* Events and log lines from now on belong to this scenario (null: start-up). */
void watch_scenario(Scenario *scenario);
/* Starts a new tally of writer calls; the tally since then. */
void watch_new_save();
const SaveTally &watch_tally();

/* Adds a failure to the scenario, and to its log. */
void fail(Scenario &scenario, const std::string &why);

#endif
