/*
 * Runs a writer call on a private buffer and afterwards hands the bytes back. writer_fence_open
 * claims the slot through busy, fills the leading bytes with a pattern and returns the buffer
 * behind them; writer_fence_close looks for changes in the pattern, copies the result to dest and
 * gives the slot up. A close belongs only after an open that returned a buffer, with the same slot
 * and capacity. The owner set by writer_fence_name serves the complaint and the lookup in
 * writer_fence_at.
 */
#include "programs/kit/fences/writer_fence.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstring>

#include <cstdio>

#include "programs/kit/fences/fence_complaint.h"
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

/* What the bytes before the buffer hold while the writer runs. */
const uint8_t BEFORE_PATTERN = 0xA5;

/* Names the bytes before the buffer that the writer changed. */
void check_before(const Fence &f, const uint8_t *buffer) {
    const uint8_t *before = buffer - WRITER_FENCE_BEFORE;
    // first starts at an index that no byte has, which marks that no change was found yet.
    uint32_t first = WRITER_FENCE_BEFORE, last = 0, changed = 0;
    for (uint32_t i = 0; i < WRITER_FENCE_BEFORE; ++i) {
        if (before[i] == BEFORE_PATTERN) continue;
        if (first == WRITER_FENCE_BEFORE) first = i;
        last = i;
        ++changed;
    }
    if (changed == 0) return;
    // Indexes into the pattern become distances before the buffer: a write to the four bytes just
    // before it changes indexes 4092 to 4095, reported as -4 to -1.
    long from = -(long)(WRITER_FENCE_BEFORE - first), to = -(long)(WRITER_FENCE_BEFORE - last);
    char why[600];
    std::snprintf(why, sizeof why,
                  "the writer of %s section %s of %s writes before its buffer: %lu byte(s) changed between byte %ld "
                  "and byte %ld of it; in the game the 72 bytes before dest are the section's own header, which "
                  "trailmark writes after the writer returns, and the bytes before those belong to the previous "
                  "section or the block's header, under the block's CRC",
                  f.owner.kind, f.owner.section, f.owner.plugin[0] ? f.owner.plugin : "its module",
                  (unsigned long)changed, from, to);
    fence_complain(why);
}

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
    // Pattern and buffer share one region, so that the buffer ends where the region does.
    uint8_t *before = region_open(&f.region, WRITER_FENCE_BEFORE + capacity);
    if (before == nullptr) {
        InterlockedExchange(&f.busy, 0);
        return nullptr;
    }
    // Set before the writer runs, since writer_fence_at needs it to place a fault during the call.
    f.capacity = capacity;
    std::memset(before, BEFORE_PATTERN, WRITER_FENCE_BEFORE);
    uint8_t *buffer = before + WRITER_FENCE_BEFORE;
    std::memset(buffer, 0, capacity);
    return buffer;
}

void writer_fence_close(int slot, uint8_t *dest, uint32_t capacity, uint32_t written) {
    Fence &f = fences[slot];
    // Counted back from the region's end, this is the address that open returned only if capacity
    // is the same as then.
    uint8_t *buffer = f.region.base + f.region.room - capacity;
    check_before(f, buffer);
    if (written <= capacity) std::memcpy(dest, buffer, written);
    // Given up last: once busy is 0, another thread's open may refill the buffer.
    InterlockedExchange(&f.busy, 0);
}

const FenceOwner *writer_fence_owner(int slot) { return valid(slot) ? &fences[slot].owner : nullptr; }

bool writer_fence_at(uint32_t address, const FenceOwner **owner, uint32_t *capacity, uint32_t *offset) {
    for (Fence &f : fences) {
        int32_t from_end;
        // from_end is negative inside the region. With a capacity of 100, -1 gives offset 99 and 0
        // gives 100, the first byte past the buffer; below -100 lies the pattern, which is not
        // matched here.
        if (!region_offset(&f.region, address, &from_end) || from_end < -(int32_t)f.capacity) continue;
        *owner = &f.owner;
        *capacity = f.capacity;
        *offset = (uint32_t)((int32_t)f.capacity + from_end);
        return true;
    }
    return false;
}
