#ifndef TRAILMARK_TESTS_WATCH_LOG_H
#define TRAILMARK_TESTS_WATCH_LOG_H

#include <cstdint>
#include <string>
#include <vector>

#include "trailmark_sections.h"

/* One watcher event, copied while it was valid. */
struct Seen {
    uint32_t what, file;
    std::string section;
    uint32_t phase;
    int32_t status;
    uint32_t reason;
    bool has_view;
    std::string version; /* the view's, when there was one */
    uint32_t format;
    std::vector<uint8_t> data;
    uint32_t capacity, written;
    int32_t returned;
};

/* Every event record_event saw, in order. */
std::vector<Seen> &seen();
/* Those of one kind (J5_EVENT_*). */
std::vector<Seen> seen_of(uint32_t what);
/* A watcher that appends to seen(). */
extern "C" void J5_CDECL record_event(const j5_event *event);

#endif
