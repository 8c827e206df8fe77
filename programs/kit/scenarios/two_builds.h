/* upgrade and downgrade: one build of the plugin saves, the other build
   restores and loads those files in a fresh worker. Each half is a step
   of its own; the saving half leaves a list of what it saved for the
   other. */
#ifndef TRAILMARK_TOOLS_KIT_TWO_BUILDS_H
#define TRAILMARK_TOOLS_KIT_TWO_BUILDS_H

#include <string>

#include "programs/kit/start/command_line.h"
#include "programs/kit/report/run_record.h"

/* which: "upgrade" or "downgrade", the files' and the list's names. */
void save_half(Scenario &s, const Options &options, const std::string &folder, const std::string &which);
/* The newer build restores what the older one saved: it must take every
   section, as in the round trips. */
void upgrade_restore(Scenario &s, const Options &options, const std::string &folder);
/* The older build meets the newer one's files: it may drop a format it
   does not know, but not refuse the file in the probe. */
void downgrade_restore(Scenario &s, const Options &options, const std::string &folder);

#endif
