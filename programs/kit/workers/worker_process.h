/* The parent's side of a worker: starts trailmark-host as a worker with its
   stdout and stderr in a file, reads its records from another file as they
   come, and ends it when its running callback stays the same for the
   time-out. */
#ifndef TRAILMARK_TOOLS_KIT_WORKER_PROCESS_H
#define TRAILMARK_TOOLS_KIT_WORKER_PROCESS_H

#include <string>
#include <vector>

struct WorkerEnd {
    bool started = false;
    bool timed_out = false;
    unsigned long exit_status = 0;
    std::string output; /* what it printed on stdout and stderr */
    std::string error;  /* why it could not be started */
};

/* Called for every record, in order. */
struct RecordSink {
    virtual void record(const std::vector<std::string> &fields) = 0;
    virtual ~RecordSink() {}
};

/* args: the worker's options and plugins (--worker is added); its stdout
   and stderr go to a new file OUTPUT_STEM-PID-N.txt (removed afterwards). */
WorkerEnd run_worker(const std::vector<std::string> &args, const std::string &output_stem, int timeout_seconds,
                     RecordSink &sink);

#endif
