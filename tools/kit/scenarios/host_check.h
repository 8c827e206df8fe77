/* J5_HostCheck (trailmark_host_check.h): the plugins' own checks of what
   their readers decoded, called after every restore and every load's
   commit; each fail call fails the scenario with its message. */
#ifndef TRAILMARK_TOOLS_KIT_HOST_CHECK_H
#define TRAILMARK_TOOLS_KIT_HOST_CHECK_H

#include <string>
#include <vector>

#include "tools/kit/report/run_record.h"

/* Finds the J5_HostCheck export of each loaded plugin (most have none).
   When --then's newer build has the file name of one of the plugins, the
   messages name each plugin by file name and manifest version. */
void host_check_find(const std::vector<std::string> &plugins, const std::string &then);

/* Calls every J5_HostCheck found, with the scenario's name and moment
   ("restore" or "load"). */
void host_check(Scenario &scenario, const char *moment);

#endif
