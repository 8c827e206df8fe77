#include "programs/kit/workers/callback_tracker.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <vector>

#include "simgame/sim_host.h"
#include "programs/kit/callbacks/writer_timing.h"
#include "programs/kit/scenarios/watch.h"
#include "programs/kit/workers/worker_context.h"

namespace {

const char *const KIND_NAME[] = {"rp4", "gst"};

/* The registered sections of one file kind, in registry order, and those
   known to have a writer or a reader. */
struct Slots {
    std::vector<std::string> order;
    std::set<std::string> writers, readers;
    bool writers_known = false, readers_known = false;
};
Slots slots[2];

enum Activity { IDLE, SAVING, DELIVERING };
Activity activity = IDLE;
int kind = KIND_RP4;
std::string file, phase;
std::set<std::string> saved;
int present_status, other_status;
/* The pass now running: one save, or one delivery phase. */
std::set<std::string> seen;
std::string last_section;
bool overflowed;
Scenario *scenario;
LARGE_INTEGER last_time;

long microseconds_since(LARGE_INTEGER *since) {
    LARGE_INTEGER now, frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    long us = (long)((now.QuadPart - since->QuadPart) * 1000000 / frequency.QuadPart);
    *since = now;
    return us;
}

/* A pass that ran to its end tells which sections have a writer or a
   reader: each is called once in it. An overflow ends a save early. */
void end_pass() {
    if (activity == SAVING && !overflowed) {
        slots[kind].writers = seen;
        slots[kind].writers_known = true;
    }
    if (activity == DELIVERING) {
        slots[kind].readers = seen;
        slots[kind].readers_known = true;
    }
    seen.clear();
    last_section.clear();
    overflowed = false;
}

const char *status_text(int status) {
    switch (status) {
    case STATUS_PRESENT: return "section present";
    case STATUS_ABSENT: return "no section";
    case STATUS_INVALID: return "damaged block";
    }
    return "unknown status";
}

/* The callback that runs next in this pass. */
std::string predicted() {
    const Slots &s = slots[kind];
    bool saving = activity == SAVING;
    const std::set<std::string> &known = saving ? s.writers : s.readers;
    bool certain = saving ? s.writers_known : s.readers_known;
    size_t from = 0;
    for (size_t i = 0; i < s.order.size() && !last_section.empty(); ++i)
        if (s.order[i] == last_section) from = i + 1;
    /* The first section left to call, and whether another follows it:
       called after every writer and reader, so nothing is copied. */
    const std::string *next = nullptr;
    bool more = false;
    for (size_t i = from; i < s.order.size() && !more; ++i) {
        if (certain && !known.count(s.order[i])) continue;
        if (next == nullptr)
            next = &s.order[i];
        else
            more = true;
    }
    std::string where = std::string(saving ? "save" : phase) + " of " + file;
    if (next == nullptr)
        return std::string("the game's ") + where + ", after the " + KIND_NAME[kind] + (saving ? " writers" : " readers");
    std::string name = *next + (certain || !more ? "" : " or a later one");
    if (saving) return std::string(KIND_NAME[kind]) + " writer " + name + " (" + where + ")";
    int status = saved.count(*next) ? present_status : other_status;
    return std::string(KIND_NAME[kind]) + " reader " + name + " (" + where + ", " + status_text(status) + ")";
}

std::string section_name(const j5_event *e) {
    std::string name;
    for (int i = 0; e->section && i < 31 && e->section[i]; ++i) name += e->section[i];
    return name;
}

/* An RP4 block is built after the game's base write: its first writer's
   time starts when that write has closed its file. */
void on_native_written(const char *) { microseconds_since(&last_time); }

}  // namespace

void track_scenario(Scenario *s) { scenario = s; }

void track_save(int file_kind, const std::string &what) {
    end_pass();
    activity = SAVING;
    kind = file_kind;
    file = what;
    microseconds_since(&last_time);
    sim_config().after_write = on_native_written;
    running_callback(predicted());
}

void track_delivery(int file_kind, const char *first_phase, const std::string &what, const std::set<std::string> &names,
                    int present, int other) {
    end_pass();
    activity = DELIVERING;
    kind = file_kind;
    phase = first_phase;
    file = what;
    saved = names;
    present_status = present;
    other_status = other;
    running_callback(predicted());
}

void track_idle(const std::string &what) {
    end_pass();
    activity = IDLE;
    running_callback(what);
}

void track_refused_call(const std::string &what) {
    if (activity == IDLE || scenario == nullptr) return;
    fail(*scenario, running_now() + " " + what);
}

void track_event(const j5_event *e) {
    int event_kind = e->file == J5_FILE_GST ? KIND_GST : KIND_RP4;
    std::string section = section_name(e);
    if (e->what == J5_EVENT_REGISTER) {
        if (e->status) slots[event_kind].order.push_back(section);
        return;
    }
    if (e->what == J5_EVENT_WRITE) {
        long us = microseconds_since(&last_time);
        /* The writer's own time, where the kit's stand-in called it. */
        bool alone = writer_timing_take(&us);
        if (scenario) {
            WriterCall w;
            w.kind = KIND_NAME[event_kind];
            w.section = section;
            w.capacity = e->capacity;
            w.written = e->written;
            w.microseconds = us;
            w.first_in_save = !alone && (activity != SAVING || seen.empty());
            scenario->writes.push_back(w);
        }
        if (e->written > e->capacity) overflowed = true;
    }
    if (activity == IDLE || event_kind != kind) return;
    if (e->what == J5_EVENT_READ) {
        const char *event_phase = e->phase == J5_PHASE_COMMIT ? "commit" : e->phase == J5_PHASE_PROBE ? "probe" : "restore";
        if (phase != event_phase) { /* the probe ran to its end: the commit follows */
            end_pass();
            phase = event_phase;
        }
    }
    seen.insert(section);
    last_section = section;
    if (activity == DELIVERING && phase == "probe") {
        /* After the last probe reader, the commit's first. */
        std::string next = predicted();
        if (next.compare(0, 11, "the game's ") == 0) {
            end_pass();
            phase = "commit";
            next = predicted();
        }
        running_callback(next);
        return;
    }
    running_callback(predicted());
}
