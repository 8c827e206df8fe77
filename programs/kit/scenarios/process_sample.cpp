#include "programs/kit/scenarios/process_trend.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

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

}  // namespace

ProcessSample process_sample() {
    ProcessSample sample;
    sample.private_bytes = committed_private();
    sample.handles = handle_count();
    sample.handle_probe = handle_probe();
    sample.known = sample.private_bytes > 0 && sample.handle_probe > 0;
    return sample;
}
