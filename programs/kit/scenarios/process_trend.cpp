#include "programs/kit/scenarios/process_trend.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>

namespace {

typedef BOOL(WINAPI *get_handle_count_fn)(HANDLE, DWORD *);

/* The committed private memory of the process (its heaps, its own
   allocations), summed over its address space: what Windows counts as
   private bytes, measured the same way under Wine, whose memory counters
   may read 0. */
uint64_t committed_private() {
    uint64_t total = 0;
    MEMORY_BASIC_INFORMATION info;
    for (uintptr_t at = 0; VirtualQuery((const void *)at, &info, sizeof info) == sizeof info;) {
        if (info.State == MEM_COMMIT && info.Type == MEM_PRIVATE) total += info.RegionSize;
        uintptr_t next = (uintptr_t)info.BaseAddress + info.RegionSize;
        if (next <= at) break;
        at = next;
    }
    return total;
}

/* The system's handle count (Wine may give 0, or one that stays put). */
uint32_t handle_count() {
    HMODULE kernel32 = GetModuleHandleA("kernel32.dll");
    auto get = kernel32 ? (get_handle_count_fn)(void *)GetProcAddress(kernel32, "GetProcessHandleCount") : nullptr;
    DWORD count = 0;
    return get != nullptr && get(GetCurrentProcess(), &count) ? count : 0;
}

/* The highest number among PROBES handles made now: the system fills
   the free entries of its table first (the lowest, or the latest freed),
   so past the few a process frees and takes again, the highest rises only
   as handles stay open. */
uint32_t handle_probe() {
    const int PROBES = 16;
    HANDLE probes[PROBES];
    uint32_t highest = 0;
    for (HANDLE &probe : probes) {
        probe = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        if (probe != nullptr && (uint32_t)(uintptr_t)probe / 4 > highest) highest = (uint32_t)(uintptr_t)probe / 4;
    }
    for (HANDLE probe : probes)
        if (probe != nullptr) CloseHandle(probe);
    return highest;
}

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
    Growth g;
    size_t last = samples.size() - 1, middle = from + (last - from) / 2;
    auto rise = [&](size_t a, size_t b) { return value(samples[b]) > value(samples[a]) ? value(samples[b]) - value(samples[a]) : 0; };
    g.total = rise(from, last);
    g.first_half = rise(from, middle);
    g.second_half = rise(middle, last);
    g.rounds = (uint32_t)(last - from);
    return g;
}

}  // namespace

ProcessSample process_sample() {
    ProcessSample sample;
    sample.private_bytes = committed_private();
    sample.handles = handle_count();
    sample.handle_probe = handle_probe();
    sample.known = sample.private_bytes > 0 && sample.handle_probe > 0;
    return sample;
}

void ProcessTrend::judge(std::vector<std::string> *notes, std::vector<std::string> *failures) const {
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
    Growth probe = growth(samples_, from, [](const ProcessSample &s) { return (uint64_t)s.handle_probe; });
    for (const Growth *handles : {&count, &probe}) {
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
        break;
    }
}
