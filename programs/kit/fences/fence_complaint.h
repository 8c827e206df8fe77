/* What a fence found without a fault (a write before a writer's buffer, a
   reader's write into memory it was only shown): kept until the watcher,
   which hears of the call right after it returns, fails the scenario with
   it. Any thread may complain. */
#ifndef TRAILMARK_TOOLS_KIT_FENCE_COMPLAINT_H
#define TRAILMARK_TOOLS_KIT_FENCE_COMPLAINT_H

#include <string>
#include <vector>

void fence_complain(const std::string &why);
/* The complaints since the last call, oldest first. */
std::vector<std::string> fence_complaints();

#endif
