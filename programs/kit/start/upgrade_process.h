/* Which plugin --then's newer build replaces, in the workers of upgrade
   and downgrade. */
#ifndef TRAILMARK_TOOLS_KIT_UPGRADE_PROCESS_H
#define TRAILMARK_TOOLS_KIT_UPGRADE_PROCESS_H

#include <string>
#include <vector>

/* The one of the same manifest id, or the last. */
size_t newer_build_slot(const std::vector<std::string> &plugins, const std::string &newer);

#endif
