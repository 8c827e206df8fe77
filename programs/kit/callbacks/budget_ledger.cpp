/*
 * Keeps one list of reservations for each file kind, for the life of the process.
 * budget_reserved() adds an entry, budget_wrote() raises its highest write, and budget_holders()
 * sorts a copy to describe the largest. The kind is the index: 0 for rp4, 1 for gst.
 */
#include "programs/kit/callbacks/budget_ledger.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "programs/kit/fences/fence_owner.h"

namespace {

// most_written counts only once wrote is set, which tells a writer that returned 0 bytes from one
// that has not written yet.
struct Reservation {
    FenceOwner owner;
    uint32_t capacity;
    uint32_t most_written;
    bool wrote;
};
/* trailmark keeps at most 32 sections of each kind. */
std::vector<Reservation> ledger[2];

/* What trailmark reserves for a section: its header and its capacity. */
const uint32_t SECTION_HEADER = 72;
/* Holders named in one refusal. */
const size_t NAMED = 3;

}  // namespace

void budget_reserved(int kind, const char *name, uint32_t capacity, const void *writer) {
    Reservation r{};
    fence_owner_set(&r.owner, kind ? "gst" : "rp4", name, writer);
    r.capacity = capacity;
    ledger[kind & 1].push_back(r);
}

void budget_wrote(int kind, const std::string &name, uint32_t written) {
    for (Reservation &r : ledger[kind & 1]) {
        // The loop does not stop at the first match; a name that was never reserved changes
        // nothing.
        if (name != r.owner.section) continue;
        r.wrote = true;
        if (written > r.most_written) r.most_written = written;
    }
}

std::string budget_holders(int kind) {
    // A copy, so that sorting leaves the ledger in the order of registration.
    std::vector<Reservation> held = ledger[kind & 1];
    if (held.empty()) return "";
    // Stable, so sections of equal capacity are named in the order they registered.
    std::stable_sort(held.begin(), held.end(),
                     [](const Reservation &a, const Reservation &b) { return a.capacity > b.capacity; });
    // Starts with the block's header: a single section of capacity 1000 gives 24 + 72 + 1000 =
    // 1096.
    uint32_t total = 24;
    for (const Reservation &r : held) total += SECTION_HEADER + r.capacity;
    char line[200];
    std::snprintf(line, sizeof line,
                  "The %s block's 1048576 bytes are reserved up to %lu (24 for its header, and 72 and the capacity for "
                  "each section with a writer):",
                  kind ? "gst" : "rp4", (unsigned long)total);
    std::string words = line;
    for (size_t i = 0; i < held.size() && i < NAMED; ++i) {
        const Reservation &r = held[i];
        std::snprintf(line, sizeof line, "%s %s's section %s reserves %lu (its capacity %lu) and %s",
                      i ? ";" : "", r.owner.plugin[0] ? r.owner.plugin : "a module", r.owner.section,
                      (unsigned long)(SECTION_HEADER + r.capacity), (unsigned long)r.capacity,
                      r.wrote ? "has written at most " : "has written nothing yet");
        words += line;
        if (r.wrote) words += std::to_string(r.most_written) + " bytes in one save";
    }
    // With five holders, three are named and the text ends in "; 2 smaller".
    if (held.size() > NAMED) words += "; " + std::to_string(held.size() - NAMED) + " smaller";
    return words;
}
