#include "programs/kit/fences/writer_fence.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstring>

#include "programs/kit/fences/fence_owner.h"
#include "programs/kit/fences/fenced_region.h"

namespace {

/* As many as writer_timing's stand-ins. */
const int SLOTS = 64;
struct Fence {
    FenceOwner owner;
    FencedRegion region;
    uint32_t capacity; /* of the call now running or last run */
    volatile LONG busy;
} fences[SLOTS];

bool valid(int slot) { return slot >= 0 && slot < SLOTS; }

}  // namespace

void writer_fence_name(int slot, const char *kind, const char *name, section_writer writer) {
    if (valid(slot)) fence_owner_set(&fences[slot].owner, kind, name, (const void *)writer);
}

uint8_t *writer_fence_open(int slot, uint32_t capacity) {
    if (!valid(slot)) return nullptr;
    Fence &f = fences[slot];
    /* trailmark does not lock its saves: a plugin thread's capture may run
       a writer while the game's save does. The second call goes unfenced. */
    if (InterlockedExchange(&f.busy, 1) != 0) return nullptr;
    uint8_t *buffer = region_open(&f.region, capacity);
    if (buffer == nullptr) {
        InterlockedExchange(&f.busy, 0);
        return nullptr;
    }
    f.capacity = capacity;
    std::memset(buffer, 0, capacity);
    return buffer;
}

void writer_fence_close(int slot, uint8_t *dest, uint32_t capacity, uint32_t written) {
    Fence &f = fences[slot];
    if (written <= capacity) std::memcpy(dest, f.region.base + f.region.room - capacity, written);
    InterlockedExchange(&f.busy, 0);
}

bool writer_fence_at(uint32_t address, const FenceOwner **owner, uint32_t *capacity, uint32_t *offset) {
    for (Fence &f : fences) {
        int32_t from_end;
        if (!region_offset(&f.region, address, &from_end) || from_end < -(int32_t)f.capacity) continue;
        *owner = &f.owner;
        *capacity = f.capacity;
        *offset = (uint32_t)((int32_t)f.capacity + from_end);
        return true;
    }
    return false;
}
