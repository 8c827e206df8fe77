/* J5_HostCheck (trailmark_host_check.h): the plugins' own checks of what
   their readers decoded, called after every restore and every load's
   commit; each fail call fails the scenario with its message. */
#ifndef TRAILMARK_TOOLS_KIT_HOST_CHECK_H
#define TRAILMARK_TOOLS_KIT_HOST_CHECK_H

#include <string>
#include <vector>

#include "programs/kit/report/run_record.h"

/* Finds the J5_HostCheck export of each loaded plugin (most have none).
   When --then's newer build has the file name of one of the plugins, the
   messages name each plugin by file name and manifest version. */
void host_check_find(const std::vector<std::string> &plugins, const std::string &then);

/* Calls every J5_HostCheck found, with the scenario's name and moment
   ("restore" or "load"), after a file of that kind (KIND_RP4, KIND_GST)
   whose reader calls are deliveries[from...]: a plugin none of whose
   readers got its section is told its state must be a fresh career's. */
void host_check(Scenario &scenario, const char *moment, int kind, const std::vector<Delivery> &deliveries,
                size_t from);
/* Before a save of that kind: counts it, and calls every J5_HostCheck
   with the moment "save" and the shape in use (state_shape.h), so that
   the plugins can put sample state in place for their writers. */
void host_check_save(Scenario &scenario, int kind);
/* Saves begun in this process so far. */
uint32_t host_check_saves();
/* This process runs --then's newer build in place of the plugin. */
void host_check_newer_build(bool newer);

#endif
