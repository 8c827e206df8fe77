/* Which plugin callback runs now. trailmark tells its watcher after each
   writer or reader call, never before, so the next one is found from the
   order of the registry: writers and readers are called in registration
   order, each save and each delivery phase going through all of them. The
   sections that have a writer or a reader are learnt from the first save
   or delivery phase that ran to its end; before that the next registered
   section is named with "or a later one". The text goes to
   running_callback. Also keeps each writer call's time. */
#ifndef TRAILMARK_TOOLS_KIT_CALLBACK_TRACKER_H
#define TRAILMARK_TOOLS_KIT_CALLBACK_TRACKER_H

#include <set>
#include <string>

#include "trailmark_sections.h"
#include "programs/kit/report/run_record.h"

/* The scenario whose writer calls are recorded (null: none). */
void track_scenario(Scenario *scenario);
/* Writers of that kind (KIND_RP4, KIND_GST) run next, for file. */
void track_save(int kind, const std::string &file);
/* Readers of that kind run next, first in phase ("restore", "probe",
   "commit"); a section in saved is expected with present_status, any
   other with other_status. */
void track_delivery(int kind, const char *phase, const std::string &file, const std::set<std::string> &saved,
                    int present_status, int other_status);
/* No plugin callback runs; what: the game or trailmark's step now, or "". */
void track_idle(const std::string &what);
/* From the watcher, on every event. */
void track_event(const j5_event *event);
/* A plugin made a call that trailmark refuses or ignores while writers or
   readers run: when a save or delivery is running, fails the tracked
   scenario with the running callback and `what`. */
void track_refused_call(const std::string &what);

#endif
