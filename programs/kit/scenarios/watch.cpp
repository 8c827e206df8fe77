#include "programs/kit/scenarios/watch.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>
#include <map>

#include "loader/apply_context.h"
#include "programs/kit/callbacks/reader_timing.h"
#include "programs/kit/callbacks/budget_ledger.h"
#include "programs/kit/fences/fence_complaint.h"
#include "simgame/sim_host.h"
#include "programs/kit/workers/callback_tracker.h"
#include "programs/kit/scenarios/other_threads.h"
#include "programs/kit/workers/worker_stream.h"
#include "programs/kit/workers/worker_context.h"

namespace {

const j5_diagnostics *diag;
RunRecord *record;
Scenario *current;
SaveTally tally;

/* The probe: a registration trailmark refuses for its abi and still
   reports, with a null section since it reads no other argument. While the
   kit probes, the abi refusal it hears is its own. */
J5RP4_Register_fn probe_register;
bool probing, probe_heard;
/* The event being handled came from another thread (other_threads.h). */
bool from_other_thread;
/* A call on the game's thread (the probe's too) goes unreported while
   trailmark's watcher is full of plugin threads' calls (16 at once; an
   older trailmark.j5p took one at a time). Counted, so the probe can try
   again. */
volatile LONG other_thread_events, other_threads_inside;

const std::string *starting; /* the plugin whose DllMain or J5_Apply runs */
bool starting_loading;
std::map<std::string, int> sections_registered;
std::map<std::string, std::string> section_owner; /* "rp4 NAME" -> the plugin that registered it */
/* fail_now's failures while no scenario runs, for the next. */
std::vector<std::string> between_scenarios;

const char *kind_name(uint32_t file) { return file == J5_FILE_GST ? "gst" : "rp4"; }

const char *phase_name(uint32_t phase) {
    switch (phase) {
    case J5_PHASE_RESTORE: return "restore";
    case J5_PHASE_PROBE: return "probe";
    case J5_PHASE_COMMIT: return "commit";
    }
    return "unknown";
}

std::string section_of(const j5_event *e) {
    if (e->section == nullptr) return "";
    std::string name;
    for (int i = 0; i < 31 && e->section[i]; ++i) name += e->section[i];
    return name;
}

void on_register(const j5_event *e) {
    Registration r;
    r.kind = kind_name(e->file);
    r.section = section_of(e);
    if (probing && e->reason == J5_REFUSED_ABI) {
        probe_heard = true;
        return;
    }
    r.registered = e->status != 0;
    r.code = e->reason;
    if (!r.registered) r.reason = diag->refusal_text(e->reason);
    record->registrations.push_back(r);
    if (current == nullptr && starting && r.registered) {
        sections_registered[*starting] += 1;
        section_owner[r.kind + " " + r.section] = *starting;
    }
    if (r.registered) return;
    /* No name: an empty one, or a call whose name trailmark never reads (another
       abi, before its J5_Apply, from inside a writer or reader). */
    std::string what = r.section.empty() ? "an " + r.kind + " section" : r.kind + " section \"" + r.section + "\"";
    std::string why = "registration of " + what + " refused: " + r.reason +
                      (from_other_thread ? " (made on a thread of a plugin's own)" : "");
    /* The plugin refused is seldom the one that spent the budget. */
    if (r.code == J5_REFUSED_BUDGET) why += " " + budget_holders(e->file == J5_FILE_GST ? KIND_GST : KIND_RP4);
    if (current) {
        /* Made from a writer or reader: which one. */
        if (!running_now().empty()) why += " (called by " + running_now() + ")";
        fail(*current, why);
        return;
    }
    if (starting) why = *starting + ": " + why;
    if (starting && starting_loading)
        why += " It was made while the DLL loaded (in DllMain or a static constructor), before trailmark's "
               "J5_Apply: registration belongs in J5_Apply.";
    record->startup_failures.push_back(why);
}

void on_write(const j5_event *e) {
    int kind = e->file == J5_FILE_GST ? KIND_GST : KIND_RP4;
    if (kind == KIND_RP4 && tally.closes_before_rp4_writers < 0) tally.closes_before_rp4_writers = (int)sim_record().closes;
    if (e->written > e->capacity) {
        tally.overflow[kind] = true;
        char why[200];
        std::snprintf(why, sizeof why,
                      "%s writer \"%s\" returned %lu bytes, more than its capacity of %lu: the file gets no block",
                      kind_name(e->file), section_of(e).c_str(), (unsigned long)e->written,
                      (unsigned long)e->capacity);
        if (current) fail(*current, why);
        return;
    }
    if (e->written > 0) tally.written[kind].insert(section_of(e));
    budget_wrote(kind, section_of(e), e->written);
}

void on_read(const j5_event *e) {
    Delivery d;
    d.kind = kind_name(e->file);
    d.section = section_of(e);
    d.phase = phase_name(e->phase);
    d.status = e->status;
    if (e->view) {
        d.has_view = true;
        d.version = e->view->version ? e->view->version : "";
        d.format = e->view->format;
        d.length = e->view->length;
        uint32_t shown = d.length < 16 ? d.length : 16;
        if (e->view->data) d.head.assign(e->view->data, e->view->data + shown);
    }
    if (e->file == J5_FILE_GST) {
        d.has_returned = true;
        d.returned = e->returned;
    }
    long microseconds;
    if (reader_timing_take(&microseconds)) d.microseconds = microseconds;
    if (current == nullptr) return;
    current->deliveries.push_back(d);
    if (d.has_returned && d.returned == 0 && e->phase == J5_PHASE_PROBE)
        fail(*current, "gst reader \"" + d.section + "\" refused the file in the probe (returned 0)");
}

void J5_CDECL on_event(const j5_event *e);
void event_from_other_thread(const QueuedCall &call) {
    from_other_thread = true;
    on_event(&call.event);
    from_other_thread = false;
}

void J5_CDECL on_event(const j5_event *e) {
    if (!on_game_thread()) {
        InterlockedIncrement(&other_thread_events);
        InterlockedIncrement(&other_threads_inside);
        queue_call(event_from_other_thread, e, nullptr, 0);
        InterlockedDecrement(&other_threads_inside);
        return;
    }
    if (!probing) drain_queued_calls();
    track_event(e);
    switch (e->what) {
    case J5_EVENT_REGISTER: on_register(e); break;
    case J5_EVENT_WRITE: on_write(e); break;
    case J5_EVENT_READ: on_read(e); break;
    }
    for (const FenceFinding &f : fence_complaints()) {
        if (f.fails)
            fail_now(f.why);
        else if (current)
            current->log.push_back("trailmark-host: " + f.why);
    }
}

void on_log(const char *line);
void log_from_other_thread(const QueuedCall &call) { on_log(call.text.c_str()); }

void on_log(const char *line) {
    if (!on_game_thread()) {
        queue_call(log_from_other_thread, nullptr, line, 0);
        return;
    }
    drain_queued_calls();
    if (current)
        current->log.push_back(line);
    else
        record->startup_log.push_back(line);
    /* Sent at once: a plugin's last words before a crash or a hang. */
    stream_flush();
}

}  // namespace

const char WATCHER_REPLACED[] = "a plugin replaced trailmark's diagnostics watcher";

void watch_start(const j5_diagnostics *diagnostics, J5RP4_Register_fn reg, RunRecord *run) {
    diag = diagnostics;
    probe_register = reg;
    record = run;
    current = nullptr;
    starting = nullptr;
    sections_registered.clear();
    sim_log_to(on_log);
    diag->watch(on_event);
}

void watch_plugin_starting(const std::string *plugin, bool loading) {
    starting = plugin;
    starting_loading = loading;
}

int watch_sections_of(const std::string &plugin) {
    auto found = sections_registered.find(plugin);
    return found == sections_registered.end() ? 0 : found->second;
}

std::string watch_owner_of(const std::string &kind, const std::string &section) {
    auto found = section_owner.find(kind + " " + section);
    return found == section_owner.end() ? "" : found->second;
}

bool watch_still_installed() {
    probing = true;
    probe_heard = false;
    for (int tries = 0; tries < 200 && !probe_heard; ++tries) {
        LONG before = other_thread_events;
        probe_register(0, nullptr, nullptr, 0, 0, nullptr, nullptr);
        if (probe_heard || (other_thread_events == before && other_threads_inside == 0)) break;
        Sleep(1); /* a plugin thread was being reported at the time */
    }
    probing = false;
    if (!probe_heard) diag->watch(on_event);
    return probe_heard;
}

void watch_scenario(Scenario *scenario) {
    if (current && !watch_still_installed())
        fail(*current, std::string(WATCHER_REPLACED) +
                           " during this scenario: trailmark-host did not see all of its registrations, writer "
                           "calls and reader calls");
    current = scenario;
    if (current == nullptr) return;
    for (const std::string &why : between_scenarios) fail(*current, why + " (between scenarios, before this one)");
    between_scenarios.clear();
}

void fail_now(const std::string &why) {
    if (current)
        fail(*current, why);
    else
        between_scenarios.push_back(why);
}
void watch_new_save() { tally = SaveTally{}; }
const SaveTally &watch_tally() { return tally; }

void fail(Scenario &scenario, const std::string &why) {
    scenario.failures.push_back(why);
    scenario.log.push_back("trailmark-host: FAIL " + why);
}
