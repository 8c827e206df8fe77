/* What the kit insists on, so that a green run means the plugin's data went
   through: in a round trip every reader gets its section (a writer that
   returned 0 is named), and a section once saved keeps being saved while
   the plugin's state carries on. --allow-empty NAME excuses a section that
   is legitimately empty. */
#ifndef TRAILMARK_TOOLS_KIT_INSIST_H
#define TRAILMARK_TOOLS_KIT_INSIST_H

#include <string>
#include <vector>

#include "programs/kit/report/run_record.h"

/* The sections --allow-empty names. */
void insist_allow_empty(const std::vector<std::string> &names);
bool insist_allowed_empty(const std::string &section);
/* Why that kind's section may be empty in its latest save (--allow-empty,
   a save of shape "empty", J5_HostCheck's empty()), or "". */
std::string insist_empty_excuse(int kind, const std::string &section);

/* After a round trip's restore (RP4) or load (GST) of that kind: every
   reader called since deliveries_from must have got PRESENT, and every
   writer called in the file's save (since writes_from) must have returned
   data. */
void insist_round_trip(Scenario &scenario, int kind, size_t writes_from, size_t deliveries_from);

/* After each save of that kind (the writer calls since writes_from, for
   `file`): a section whose writer returned data in an earlier save of this
   process, with its reader given it back since, and now returns 0 fails
   there. */
void insist_after_save(Scenario &scenario, int kind, size_t writes_from, const std::string &file);
/* After each restore or load: a reader that got no section may have
   reset the plugin's state, so its writer may have nothing to save. */
void insist_after_delivery(const Scenario &scenario, int kind, size_t deliveries_from);

/* How to give the kit data, for the failures' words. */
std::string insist_advice(const std::string &section);

#endif
