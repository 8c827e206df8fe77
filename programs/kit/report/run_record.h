/* What a run of trailmark-host found: the registrations, and for each
   scenario what trailmark handed to the readers, what was logged and why it
   failed. Filled from trailmark's own watcher events (watch.cpp), printed by
   print_text.cpp, print_json.cpp and print_junit.cpp. */
#ifndef TRAILMARK_TOOLS_KIT_RUN_RECORD_H
#define TRAILMARK_TOOLS_KIT_RUN_RECORD_H

#include <cstdint>
#include <string>
#include <vector>

struct Registration {
    std::string kind; /* "rp4" or "gst" */
    std::string section;
    bool registered = false;
    uint32_t code = 0;  /* J5_REFUSED_* */
    std::string reason; /* trailmark's sentence for a refusal, else "" */
};

/* One reader call, as trailmark delivered it. */
struct Delivery {
    std::string kind, section;
    std::string phase;  /* "restore", "probe", "commit" */
    int status = 0;     /* STATUS_* */
    bool has_view = false;
    std::string version;
    uint32_t format = 0, length = 0;
    std::vector<uint8_t> head; /* the first bytes, for the preview */
    bool has_returned = false; /* GST readers only */
    int returned = 0;
    long microseconds = -1; /* the reader call alone (reader_timing.h); -1: not timed */
};

/* One writer call: what it was offered, what it returned, how long it
   took: the writer alone, called through the kit's stand-in. A plugin that
   found the registration another way has its writers timed from the end of
   the previous writer call of the same save, or for the first
   (first_in_save) from the start of trailmark's block building, which
   trailmark's own preparation then counts in. */
struct WriterCall {
    std::string kind, section;
    uint32_t capacity = 0, written = 0;
    long microseconds = 0;
    bool first_in_save = false;
};

struct Scenario {
    std::string name;
    long long microseconds = 0; /* wall time, start-up of its worker excluded */
    std::vector<Delivery> deliveries;
    std::vector<WriterCall> writes;
    std::vector<std::string> log;      /* everything logged during it, in order */
    std::vector<std::string> failures; /* also in log, as "trailmark-host: FAIL ..." */
    /* Also in log, as "trailmark-host: WARNING ...", and kept here whole
       whatever the report's budget cut: the first WARNINGS_KEPT, then a count. */
    std::vector<std::string> warnings;
    size_t warnings_not_kept = 0;
    std::string died_in; /* the callback running when its worker died, if it did */
    bool passed() const { return failures.empty(); }
};

const size_t WARNINGS_KEPT = 100;

struct RunRecord {
    std::string suite;     /* the plugins' manifest ids ("kit.good"), joined by "+" */
    std::string timestamp; /* when the run began, ISO 8601 */
    long long microseconds = 0;
    std::vector<std::string> startup_log;      /* logged while trailmark and the plugins started */
    std::vector<std::string> startup_failures; /* refusals and failed starts: every scenario fails */
    std::string start_error;                   /* why the game could not be started at all (exit 2) */
    std::vector<Registration> registrations;
    std::vector<std::string> plugin_ids; /* each plugin's manifest id, in command-line order */
    std::vector<Scenario> scenarios;
    bool passed() const {
        for (const Scenario &s : scenarios)
            if (!s.passed()) return false;
        return !scenarios.empty();
    }
};

const char *status_word(int status);

#endif
