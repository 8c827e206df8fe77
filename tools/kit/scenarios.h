/* The scenarios: saves, restores and loads through the real patched code
   sites of the simulated game, each checked against what its readers
   should receive. */
#ifndef TRAILMARK_TOOLS_KIT_SCENARIOS_H
#define TRAILMARK_TOOLS_KIT_SCENARIOS_H

#include <string>

#include "tools/kit/command_line.h"
#include "tools/kit/run_record.h"

/* Runs every scenario into record->scenarios; files go to folder. The
   upgrade (with --then) restores in a fresh process of trailmark-host. */
void run_scenarios(const Options &options, const std::string &trailmark_dir, const std::string &folder,
                   RunRecord *record);

/* The second half of upgrade, in the fresh process: restores upgrade.rp4
   and loads upgrade.gst from folder, with the plugins' J5_HostCheck after
   each; returns what the game was told of the GST file's size. */
int restore_upgrade_files(const std::string &folder, Scenario &scenario);

#endif
