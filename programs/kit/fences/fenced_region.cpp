/*
 * Hands out bytes that end exactly where a region's uncommitted guard starts, and switches the
 * region's protection between uses. Nothing here locks, so the caller must keep two threads from
 * opening or retiring one region together.
 */
#include "programs/kit/fences/fenced_region.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace {

const uint32_t PAGE = 4096;

}  // namespace

uint8_t *region_open(FencedRegion *r, uint32_t size) {
    // 5000 bytes round up to 8192; size 0 still gets one page, so that there is an end to point
    // at.
    uint32_t room = size == 0 ? PAGE : (size + PAGE - 1) / PAGE * PAGE;
    if (r->base != nullptr && r->room < room) {
        /* Doubled, so that views growing case by case (reader-fuzz's)
           replace the reservation only a few times. */
        if (room < 2 * r->room) room = 2 * r->room;
        VirtualFree(r->base, 0, MEM_RELEASE);
        r->base = nullptr;
    }
    if (r->base == nullptr) {
        uint8_t *base = (uint8_t *)VirtualAlloc(nullptr, room + FENCE_GUARD, MEM_RESERVE, PAGE_NOACCESS);
        if (base == nullptr) return nullptr;
        if (VirtualAlloc(base, room, MEM_COMMIT, PAGE_READWRITE) == nullptr) {
            VirtualFree(base, 0, MEM_RELEASE);
            return nullptr;
        }
        r->base = base;
        r->room = room;
        r->retired = false;
    }
    DWORD was;
    if (r->retired && !VirtualProtect(r->base, r->room, PAGE_READWRITE, &was)) return nullptr;
    r->retired = false;
    // 5000 bytes in 8192 start at offset 3192, so the pointer is as unaligned as the size makes
    // it.
    return r->base + r->room - size;
}

void region_retire(FencedRegion *r) {
    DWORD was;
    if (r->base != nullptr && !r->retired) r->retired = VirtualProtect(r->base, r->room, PAGE_NOACCESS, &was) != 0;
}

bool region_offset(const FencedRegion *r, uint32_t address, int32_t *from_end) {
    uint32_t base = (uint32_t)(uintptr_t)r->base;
    // Unsigned wrap rejects addresses below base too.
    if (r->base == nullptr || address - base >= r->room + FENCE_GUARD) return false;
    *from_end = (int32_t)(address - base - r->room);
    return true;
}
