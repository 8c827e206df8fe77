/*
 * Remembers the last text given and streams it to the parent only when it changes.
 */
#include "programs/kit/workers/worker_context.h"

#include "programs/kit/workers/worker_stream.h"

namespace {
std::string now;
}

void running_callback(const std::string &what) {
    if (what == now) return;
    now = what;
    stream_running(what);
}

const std::string &running_now() { return now; }
