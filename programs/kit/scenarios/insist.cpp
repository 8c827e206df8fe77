#include "programs/kit/scenarios/insist.h"

#include <cstdio>
#include <map>
#include <set>

#include "trailmark_sections.h"
#include "programs/kit/scenarios/host_check.h"
#include "programs/kit/scenarios/state_shape.h"
#include "programs/kit/scenarios/watch.h"
#include "programs/kit/start/given_loader.h"

namespace {

const char *const KIND[] = {"rp4", "gst"};

std::set<std::string> allowed;

/* A section whose data the plugin carries from save to save: saved with
   data, and not reset by a reader that got no section since. */
struct Carried {
    uint32_t save = 0; /* the last save with data */
    std::string file;
};
std::map<std::string, Carried> carried[2];

void note(Scenario &s, const std::string &line) { s.log.push_back("trailmark-host: " + line); }

/* The phase in which a reader keeps what it got: RP4's restore, GST's commit. */
const char *keeping_phase(int kind) { return kind == KIND_GST ? "commit" : "restore"; }

/* The shape the kind's latest save asked for, in the words of a failure. */
std::string asked_shape(int kind) {
    Shape shape = shape_of_file(kind).shape;
    return shape == SHAPE_NONE ? "" : std::string(" (a save of the shape \"") + shape_name(shape) + "\")";
}

}  // namespace

void insist_allow_empty(const std::vector<std::string> &names) { allowed.insert(names.begin(), names.end()); }
bool insist_allowed_empty(const std::string &section) { return allowed.count(section) != 0; }

std::string insist_empty_excuse(int kind, const std::string &section) {
    if (insist_allowed_empty(section)) return "allowed by --allow-empty";
    return shape_empty_excuse(kind, section);
}

std::string insist_advice(const std::string &section) {
    return "give the kit data to save: export J5_HostCheck and put sample state in place when it is called with "
           "the moment \"save\" (section-plugin-guide.md, J5_HostCheck), call its empty(\"" + section +
           "\") at a save where the section is rightly empty, or pass --allow-empty " + section +
           " if it may be empty at any save";
}

void insist_round_trip(Scenario &s, int kind, size_t writes_from, size_t deliveries_from) {
    std::map<std::string, int> calls, with_data; /* writer calls of the file's save */
    for (size_t i = writes_from; i < s.writes.size(); ++i) {
        const WriterCall &w = s.writes[i];
        if (w.kind != KIND[kind]) continue;
        if (w.written > w.capacity) return; /* the whole block is lost, and the overflow fails */
        calls[w.section] += 1;
        if (w.written > 0 && w.written <= w.capacity) with_data[w.section] += 1;
    }
    std::set<std::string> readers;
    for (size_t i = deliveries_from; i < s.deliveries.size(); ++i) {
        const Delivery &d = s.deliveries[i];
        if (d.kind != KIND[kind] || d.phase != keeping_phase(kind)) continue;
        readers.insert(d.section);
        if (d.status == STATUS_PRESENT || with_data.count(d.section)) continue; /* else: watch's status check */
        std::string what = std::string(KIND[kind]) + " reader \"" + d.section + "\" got " + status_word(d.status) +
                           " in the " + d.phase + " of a round trip";
        std::string stopped = kind == KIND_GST ? given_loader_stops_capture() : "";
        if (!insist_empty_excuse(kind, d.section).empty()) {
            note(s, what + " (" + insist_empty_excuse(kind, d.section) + ")");
        } else if (calls.count(d.section) == 0 && !stopped.empty()) {
            fail(s, what + ": " + stopped);
        } else if (calls.count(d.section) == 0) {
            /* No writer of that name: no save can carry it, only an older
               build's file (upgrade). */
            note(s, what + ": the section has no writer here, so no save carries it");
        } else {
            fail(s, what + ": its writer returned 0 when the file was saved" + asked_shape(kind) + ", so the kit never saw its data; " +
                        insist_advice(d.section));
        }
    }
    /* A writer whose section nothing reads: its data goes unchecked, but a
       writer that never returns any is still named. */
    for (const auto &c : calls) {
        if (readers.count(c.first) || with_data.count(c.first)) continue;
        std::string what = std::string(KIND[kind]) + " writer \"" + c.first + "\" returned 0 when the file was saved";
        if (!insist_empty_excuse(kind, c.first).empty())
            note(s, what + " (" + insist_empty_excuse(kind, c.first) + ")");
        else
            fail(s, what + ": " + insist_advice(c.first));
    }
}

void insist_after_save(Scenario &s, int kind, size_t writes_from, const std::string &file) {
    uint32_t save = host_check_saves();
    for (size_t i = writes_from; i < s.writes.size(); ++i) {
        const WriterCall &w = s.writes[i];
        if (w.kind != KIND[kind]) continue;
        auto found = carried[kind].find(w.section);
        if (w.written > 0) {
            carried[kind][w.section] = Carried{save, file};
            continue;
        }
        if (found == carried[kind].end()) continue;
        char line[400];
        std::snprintf(line, sizeof line,
                      "%s section \"%s\" was saved up to this process's save %lu (%s) and not in its save %lu (%s): its writer "
                      "returned 0 after returning data, though its reader got it back since; in the game that "
                      "file loses the section",
                      KIND[kind], w.section.c_str(), (unsigned long)found->second.save, found->second.file.c_str(),
                      (unsigned long)save, file.c_str());
        carried[kind].erase(found);
        if (!insist_empty_excuse(kind, w.section).empty())
            note(s, std::string(line) + " (" + insist_empty_excuse(kind, w.section) + ")");
        else
            fail(s, std::string(line) + asked_shape(kind) + " (" + insist_advice(w.section) + ")");
    }
}

void insist_after_delivery(const Scenario &s, int kind, size_t deliveries_from) {
    for (size_t i = deliveries_from; i < s.deliveries.size(); ++i) {
        const Delivery &d = s.deliveries[i];
        if (d.kind == KIND[kind] && d.status != STATUS_PRESENT) carried[kind].erase(d.section);
    }
}
