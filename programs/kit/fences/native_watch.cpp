#include "programs/kit/fences/native_watch.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "programs/kit/fences/fence_complaint.h"
#include "programs/kit/fences/fence_owner.h"

namespace {

/* The GST layout as trailmark's probe checked it: the record count at
   6308, at most 14400 records of 18 bytes from 6312, the tail at 4448. */
const uint32_t COUNT_AT = 6308, RECORDS_AT = 6312, RECORD = 18, RECORDS_MAX = 14400, TAIL_AT = 4448;
const uint32_t NATIVE_MAX = RECORDS_AT + RECORD * RECORDS_MAX;

std::vector<std::string> allowed;
/* From VirtualAlloc at the first probe: the program's own data must stay
   small, below the game's code (simgame/region_win32.cpp). */
uint8_t *kept;
const uint8_t *watched;
uint32_t watched_length;
volatile LONG busy;

/* The whole range committed and readable: a caller of the IO table may
   hand any pointer. */
bool readable(const uint8_t *p, uint32_t length) {
    const uint8_t *end = p + length;
    while (p < end) {
        MEMORY_BASIC_INFORMATION m;
        if (VirtualQuery(p, &m, sizeof m) == 0 || m.State != MEM_COMMIT || (m.Protect & (PAGE_GUARD | PAGE_NOACCESS)) ||
            !(m.Protect & (PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE)))
            return false;
        p = (const uint8_t *)m.BaseAddress + m.RegionSize;
    }
    return true;
}

}  // namespace

void native_watch_allow(const std::vector<std::string> &sections) { allowed = sections; }

bool native_watch_take(const void *native, const void *tail, int commit) {
    const uint8_t *n = (const uint8_t *)native;
    if (commit != 0 || n == nullptr || (const uint8_t *)tail != n + TAIL_AT || !readable(n, RECORDS_AT)) return false;
    uint32_t count;
    std::memcpy(&count, n + COUNT_AT, 4);
    if (count > RECORDS_MAX || !readable(n, RECORDS_AT + RECORD * count)) return false;
    /* A plugin thread's own load while the game's runs goes unwatched. */
    if (InterlockedExchange(&busy, 1) != 0) return false;
    if (kept == nullptr) kept = (uint8_t *)VirtualAlloc(nullptr, NATIVE_MAX, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    if (kept == nullptr) {
        InterlockedExchange(&busy, 0);
        return false;
    }
    watched = n;
    watched_length = RECORDS_AT + RECORD * count;
    std::memcpy(kept, n, watched_length);
    return true;
}

void native_watch_check(const FenceOwner &owner) {
    uint32_t first = 0, last = 0, changed = 0;
    for (uint32_t i = 0; i < watched_length; ++i) {
        if (watched[i] == kept[i]) continue;
        if (changed++ == 0) first = i;
        last = i;
    }
    InterlockedExchange(&busy, 0);
    if (changed == 0) return;
    bool declared = false;
    for (const std::string &name : allowed) declared |= name == owner.section;
    char why[700];
    std::snprintf(why, sizeof why,
                  "the reader of gst section %s of %s wrote into native in the probe: %lu byte(s) changed between "
                  "offset %lu and offset %lu of the file's native part (of %lu bytes); the game's read is served "
                  "from that copy, so the game loads what the reader wrote%s",
                  owner.section, owner.plugin[0] ? owner.plugin : "its module", (unsigned long)changed,
                  (unsigned long)first, (unsigned long)last, (unsigned long)watched_length,
                  declared ? " (allowed by --allow-native-write)" : "");
    std::string text = why;
    if (!declared) text += std::string(" (--allow-native-write ") + owner.section + " if it is meant)";
    fence_complain(text, !declared);
}
