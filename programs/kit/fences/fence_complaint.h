/* What a fence found without a fault (a write before a writer's buffer, a
   change of the shared state, a probe reader's write into the file's
   native copy): kept until the watcher, which hears of the call right
   after it returns, fails the scenario with it, or notes it where the
   author declared it. Any thread may complain. */
#ifndef TRAILMARK_TOOLS_KIT_FENCE_COMPLAINT_H
#define TRAILMARK_TOOLS_KIT_FENCE_COMPLAINT_H

#include <string>
#include <vector>

struct FenceFinding {
    std::string why;
    bool fails; /* false: declared by the author, only noted */
};

void fence_complain(const std::string &why, bool fails = true);
/* The findings since the last call, oldest first. */
std::vector<FenceFinding> fence_complaints();

#endif
