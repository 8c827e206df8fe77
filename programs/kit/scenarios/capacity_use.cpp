/*
 * Folds a scenario's writer calls into one largest size per kind and section, then builds the
 * summary line and the warnings from that map in a single pass. The sections come out in the map's
 * sorted order, whatever order the writers ran in.
 */
#include "programs/kit/scenarios/capacity_use.h"

#include <cstdio>
#include <map>

std::string capacity_use(const Scenario &s, std::vector<std::string> *warnings) {
    struct Use {
        uint32_t capacity = 0, largest = 0;
    };
    std::map<std::string, Use> uses; /* "rp4 NAME" */
    for (const WriterCall &w : s.writes) {
        if (w.written > w.capacity) continue; /* an overflow fails on its own */
        Use &u = uses[w.kind + " " + w.section];
        // The latest call's capacity stands for the section, while largest runs over its calls.
        u.capacity = w.capacity;
        if (w.written > u.largest) u.largest = w.written;
    }
    std::string line;
    char text[300];
    for (const auto &entry : uses) {
        const Use &u = entry.second;
        std::snprintf(text, sizeof text, "%s%s %lu of %lu", line.empty() ? "largest write against capacity: " : ", ",
                      entry.first.c_str(), (unsigned long)u.largest, (unsigned long)u.capacity);
        line += text;
        if (u.largest == 0) continue; /* never any data: the round trips name that writer */
        // With a largest write of 1000, a capacity of 66000 is passed over (65000 more) and 66536
        // is warned about. The first test also keeps the subtraction from wrapping.
        if (u.capacity / CAPACITY_FAR_FACTOR < u.largest || u.capacity - u.largest < CAPACITY_FAR_BYTES) continue;
        std::snprintf(text, sizeof text,
                      "%s writer's capacity of %lu bytes is far above its largest write, %lu bytes (%lu times or more, "
                      "and %lu KiB more): trailmark reserves the whole capacity of the 1 MiB block for every save, "
                      "which other plugins' sections then cannot have",
                      entry.first.c_str(), (unsigned long)u.capacity, (unsigned long)u.largest,
                      (unsigned long)CAPACITY_FAR_FACTOR, (unsigned long)(CAPACITY_FAR_BYTES / 1024));
        warnings->push_back(text);
    }
    return line + (line.empty() ? "" : " bytes");
}
