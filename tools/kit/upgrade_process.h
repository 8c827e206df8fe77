/* The upgrade's second half in a fresh process of trailmark-host: trailmark
   keeps its registries for the life of a process, so the newer build of a
   plugin registers its sections in a process of its own. The child
   (--upgrade-half FILE) writes what it saw to FILE, one record a line. */
#ifndef TRAILMARK_TOOLS_KIT_UPGRADE_PROCESS_H
#define TRAILMARK_TOOLS_KIT_UPGRADE_PROCESS_H

#include <cstdint>
#include <string>
#include <vector>

#include "tools/kit/command_line.h"
#include "tools/kit/run_record.h"

/* Which plugin NEWER.dll replaces: the one of the same manifest id, or the last. */
size_t newer_build_slot(const std::vector<std::string> &plugins, const std::string &newer);

/* Parent: runs the child with these plugins over folder's upgrade files and
   adds what it saw to the scenario; false (and a failure) when it did not run. */
bool run_upgrade_half(const std::string &trailmark_dir, const std::string &folder,
                      const std::vector<std::string> &plugins, Scenario &scenario, int32_t *told);

/* Child: the whole of the fresh process. */
int upgrade_half_main(const Options &options, const std::string &trailmark_dir);

#endif
