/*
 * Copies watcher events into one shared list for checks after the call; nothing locks it, so
 * events must come from one thread at a time.
 */
#include "tests/support/watch_log.h"

std::vector<Seen> &seen() {
    static std::vector<Seen> events;
    return events;
}

std::vector<Seen> seen_of(uint32_t what) {
    std::vector<Seen> out;
    for (const Seen &s : seen())
        if (s.what == what) out.push_back(s);
    return out;
}

extern "C" void J5_CDECL record_event(const j5_event *e) {
    // A std::string cannot be built from null, hence the text for a missing section.
    Seen s{e->what, e->file, e->section ? e->section : "(null)", e->phase, e->status, e->reason,
           e->view != nullptr, {}, 0, {}, e->capacity, e->written, e->returned};
    if (e->view) {
        s.version = e->view->version;
        s.format = e->view->format;
        s.data.assign(e->view->data, e->view->data + e->view->length);
    }
    seen().push_back(s);
}
