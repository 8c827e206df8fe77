#include "programs/kit/callbacks/writer_timing.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "programs/kit/callbacks/checked_call.h"
#include "programs/kit/callbacks/shared_state.h"
#include "programs/kit/fences/fence_owner.h"
#include "programs/kit/fences/writer_fence.h"

namespace {

/* trailmark keeps at most 32 sections of each kind. */
const int SLOTS = 64;
section_writer real[SLOTS];
section_writer stand_ins[SLOTS];
bool taken[SLOTS];

long last_microseconds;
bool timed;

/* The writer writes into its fenced buffer (writer_fence.h), or into
   dest when it has none; the copy into dest is not timed. */
uint32_t call(int slot, uint8_t *dest, uint32_t capacity) {
    LARGE_INTEGER before, after, frequency;
    uint8_t *fenced = writer_fence_open(slot, capacity);
    SharedState shared;
    shared_state_take(&shared);
    const FenceOwner *owner = writer_fence_owner(slot);
    const uint32_t args[] = {(uint32_t)(uintptr_t)(fenced != nullptr ? fenced : dest), capacity};
    QueryPerformanceCounter(&before);
    uint32_t written = checked_call((const void *)real[slot], args, 2, "writer", *owner);
    QueryPerformanceCounter(&after);
    shared_state_check(shared, owner->kind, "writer", owner->section, owner->plugin);
    if (fenced != nullptr) writer_fence_close(slot, dest, capacity, written);
    QueryPerformanceFrequency(&frequency);
    last_microseconds = (long)((after.QuadPart - before.QuadPart) * 1000000 / frequency.QuadPart);
    timed = true;
    return written;
}

/* One function per slot: a stand-in has nothing but its own address to
   tell which writer it stands for. */
template <int N> uint32_t J5_CDECL stand_in(uint8_t *dest, uint32_t capacity) { return call(N, dest, capacity); }

template <int N> struct Fill {
    static void into(section_writer *table) {
        table[N - 1] = stand_in<N - 1>;
        Fill<N - 1>::into(table);
    }
};
template <> struct Fill<0> {
    static void into(section_writer *) {}
};

}  // namespace

int writer_timing_wrap(section_writer writer) {
    if (writer == nullptr) return -1;
    if (stand_ins[0] == nullptr) Fill<SLOTS>::into(stand_ins);
    for (int i = 0; i < SLOTS; ++i) {
        if (taken[i]) continue;
        taken[i] = true;
        real[i] = writer;
        return i;
    }
    return -1;
}

section_writer writer_timing_stand_in(int slot, section_writer writer) { return slot < 0 ? writer : stand_ins[slot]; }

void writer_timing_release(int slot) {
    if (slot >= 0) taken[slot] = false;
}

bool writer_timing_take(long *microseconds) {
    if (!timed) return false;
    timed = false;
    *microseconds = last_microseconds;
    return true;
}
