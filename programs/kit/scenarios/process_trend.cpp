/*
 * Turns the samples taken after each round into one note and, where growth is steady, failures.
 * Too few rounds or an unmeasured sample end in a note at most. Otherwise the first quarter is
 * dropped, growth measures the rise over the rest and over each half of it, and judge holds memory
 * and handles against their thresholds.
 */
#include "programs/kit/scenarios/process_trend.h"

#include <cstdio>

namespace {

// One decimal is kept: 1572864 bytes give "1.5 MiB".
std::string mib(uint64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MiB", (double)bytes / (1024.0 * 1024.0));
    return text;
}

/* Whether the values from `from` on grow steadily by the thresholds. */
struct Growth {
    uint64_t total = 0, first_half = 0, second_half = 0;
    uint32_t rounds = 0;
};
template <typename Value>
Growth growth(const std::vector<ProcessSample> &samples, size_t from, Value value) {
    // With 8 samples and from 2, last is 7 and middle is 2 + 5 / 2 = 4: the first half spans 2
    // rounds, the second 3, and rounds is 5. samples must not be empty, or last would wrap.
    Growth g;
    size_t last = samples.size() - 1, middle = from + (last - from) / 2;
    // The values are unsigned, so a fall is counted as 0 instead of wrapping to a huge rise.
    auto rise = [&](size_t a, size_t b) { return value(samples[b]) > value(samples[a]) ? value(samples[b]) - value(samples[a]) : 0; };
    g.total = rise(from, last);
    g.first_half = rise(from, middle);
    g.second_half = rise(middle, last);
    g.rounds = (uint32_t)(last - from);
    return g;
}

}  // namespace

void ProcessTrend::judge(std::vector<std::string> *notes, std::vector<std::string> *failures) const {
    // A single unmeasured sample ends the judgement, since its zeros would look like a fall
    // followed by a jump.
    for (const ProcessSample &s : samples_)
        if (!s.known) {
            notes->push_back("the process's memory and handles could not be measured: no trend judged");
            return;
        }
    char line[400];
    if (samples_.size() < TREND_MIN_ROUNDS) {
        if (!samples_.empty()) {
            std::snprintf(line, sizeof line,
                          "process: %s private bytes and %lu handles after round 1; %lu round(s), fewer than %lu: no "
                          "trend judged",
                          mib(samples_[0].private_bytes).c_str(), (unsigned long)samples_[0].handles,
                          (unsigned long)samples_.size(), (unsigned long)TREND_MIN_ROUNDS);
            notes->push_back(line);
        }
        return;
    }
    // An index counted from 0, hence the + 1 in the messages: 8 samples give 2, which is round 3.
    // With TREND_MIN_ROUNDS samples or more at least 5 rounds remain, so dividing by memory.rounds
    // below cannot divide by zero.
    size_t from = samples_.size() / 4;
    const ProcessSample &start = samples_[from], &end = samples_.back();
    std::snprintf(line, sizeof line,
                  "process: %s private bytes, %lu handles, new handles numbered up to %lu after round %lu; %s, %lu and "
                  "%lu after round %lu",
                  mib(start.private_bytes).c_str(), (unsigned long)start.handles, (unsigned long)start.handle_probe,
                  (unsigned long)from + 1, mib(end.private_bytes).c_str(), (unsigned long)end.handles,
                  (unsigned long)end.handle_probe, (unsigned long)samples_.size());
    notes->push_back(line);

    Growth memory = growth(samples_, from, [](const ProcessSample &s) { return s.private_bytes; });
    // Both limits must be met. 4 MiB is 32 rounds of 128 KiB, so the fixed limit decides up to 32
    // rounds and the average beyond that. Asking for a rise in both halves leaves out a single
    // jump that then stays level.
    if (memory.total >= TREND_MEMORY_BYTES && memory.total >= TREND_MEMORY_PER_ROUND * memory.rounds &&
        memory.first_half > 0 && memory.second_half > 0) {
        std::snprintf(line, sizeof line,
                      "the process's private bytes grew steadily, by %s over rounds %lu to %lu (%lu KiB a round): a "
                      "writer or reader keeps memory it no longer needs, and a player's long session runs out of it "
                      "(judged: %lu MiB or more, %lu KiB or more a round, in both halves of the rounds after the "
                      "first quarter)",
                      mib(memory.total).c_str(), (unsigned long)from + 1, (unsigned long)samples_.size(),
                      (unsigned long)(memory.total / memory.rounds / 1024), (unsigned long)(TREND_MEMORY_BYTES >> 20),
                      (unsigned long)(TREND_MEMORY_PER_ROUND >> 10));
        failures->push_back(line);
    }
    Growth count = growth(samples_, from, [](const ProcessSample &s) { return (uint64_t)s.handles; });
    // The second measure still shows open handles where the system's count reads 0 or does not
    // move.
    Growth probe = growth(samples_, from, [](const ProcessSample &s) { return (uint64_t)s.handle_probe; });
    for (const Growth *handles : {&count, &probe}) {
        // Doubling the total avoids a fraction: 16 handles over 32 rounds are enough, over 33 they
        // are not.
        if (handles->total < TREND_HANDLES || handles->total * 2 < handles->rounds || handles->first_half == 0 ||
            handles->second_half == 0)
            continue;
        std::snprintf(line, sizeof line,
                      "the process's handles grew steadily (%s), by %lu over rounds %lu to %lu: a writer or reader "
                      "opens a file, event or other handle it does not close (judged: %lu or more, one or more every "
                      "other round, in both halves of the rounds after the first quarter)",
                      handles == &count ? "their count" : "the numbers of new handles", (unsigned long)handles->total,
                      (unsigned long)from + 1, (unsigned long)samples_.size(), (unsigned long)TREND_HANDLES);
        failures->push_back(line);
        // Both measures can rise from the same open handles, so one failure is reported, the
        // count's if it qualifies.
        break;
    }
}
