/* trailmark's watcher, as trailmark-host uses it: every registration, writer
   call and reader call that the real DLL reports goes into the run record,
   and so does everything logged. Nothing here recomputes what trailmark
   did. */
#ifndef TRAILMARK_TOOLS_KIT_WATCH_H
#define TRAILMARK_TOOLS_KIT_WATCH_H

#include <set>
#include <string>

#include "trailmark_sections.h"
#include "programs/kit/report/run_record.h"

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
   lines count as start-up. reg is trailmark's J5RP4_Register, for the
   probe of watch_still_installed. */
void watch_start(const j5_diagnostics *diagnostics, J5RP4_Register_fn reg, RunRecord *record);

/* During start-up, registrations from now on are made by this plugin (null:
   by none), in its DllMain while it loads (loading) or in its J5_Apply: a
   refusal names it, and one made while it loads says that registration
   belongs in J5_Apply. */
void watch_plugin_starting(const std::string *plugin, bool loading);
/* Sections registered so far by the plugin of that path. */
int watch_sections_of(const std::string &plugin);
/* The plugin (as given) that registered that section ("rp4", "gst"), or "". */
std::string watch_owner_of(const std::string &kind, const std::string &section);

/* A plugin that calls the diagnostics table's watch() takes trailmark-host's
   view of registrations, writer calls and reader calls away (one watcher
   per process). This makes a call that trailmark must report, a
   registration with abi 0 (refused, and reported all the same), and tells
   whether this watcher heard it; when it did not, it is installed again. */
bool watch_still_installed();
extern const char WATCHER_REPLACED[]; /* the failure's words */

/* Events and log lines from now on belong to this scenario (null: start-up).
   Leaving a scenario checks watch_still_installed, and fails the scenario
   when a plugin replaced the watcher during it. */
void watch_scenario(Scenario *scenario);
/* Starts a new tally of writer calls; the tally since then. */
void watch_new_save();
const SaveTally &watch_tally();

/* Fails the scenario running now; between scenarios, the next one. */
void fail_now(const std::string &why);

/* Adds a failure to the scenario, and to its log. */
void fail(Scenario &scenario, const std::string &why);

#endif
