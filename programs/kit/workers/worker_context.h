/* What the worker is doing right now, for the parent's report when the
   worker dies: a crash, a plugin ending the process, or a time-out is
   reported with the last text given here. */
#ifndef TRAILMARK_TOOLS_KIT_WORKER_CONTEXT_H
#define TRAILMARK_TOOLS_KIT_WORKER_CONTEXT_H

#include <string>

/* What runs now, e.g. "rp4 reader laps.best (restore, no section)"; ""
   when nothing runs. In a worker the text reaches the parent at once. */
void running_callback(const std::string &what);
/* The last text given. */
const std::string &running_now();

#endif
