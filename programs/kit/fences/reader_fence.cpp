#include "programs/kit/fences/reader_fence.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstring>

#include "programs/kit/callbacks/checked_call.h"
#include "programs/kit/callbacks/reader_timing.h"
#include "programs/kit/callbacks/shared_state.h"
#include "programs/kit/fences/fence_owner.h"
#include "programs/kit/fences/fenced_region.h"
#include "programs/kit/fences/native_watch.h"
#include "programs/kit/fences/view_write.h"

namespace {

/* trailmark keeps at most 32 sections of each kind: RP4 readers take
   slots 0 to 31, GST readers 32 to 63. */
const int PER_KIND = 32, SLOTS = 2 * PER_KIND;
/* Room before the bytes for the view's record and its version. */
const uint32_t HEAD = sizeof(section_view) + J5_SECTION_VERSION_MAX + 1 + 3;

struct Fence {
    FenceOwner owner;
    // Calls alternate between the two, so the view of the last call stays inaccessible while the
    // next call runs, and a pointer kept from it faults until its region's turn comes again.
    FencedRegion regions[2];
    uint32_t length[2]; /* of the view last copied into each */
    int next;
    // Held from open_view to close_view by the one call that uses the slot's regions.
    volatile LONG busy;
} fences[SLOTS];
volatile LONG taken[SLOTS];
rp4_reader rp4_real[PER_KIND];
gst_reader gst_real[PER_KIND];
bool fencing = true;
reader_fence_hook_fn hook;

/* The view the reader is shown: the copy in the slot's next region, or
   view itself (none, the slot in use on another thread, no memory). */
const section_view *open_view(int slot, const section_view *view, int *region) {
    *region = -1;
    Fence &f = fences[slot];
    // The exchange comes last so that the flag is claimed only when a copy will be tried. If
    // another thread holds it, this call shows the original view, and region stays -1 so that
    // close_view leaves that thread's claim alone.
    if (!fencing || view == nullptr || view->data == nullptr || InterlockedExchange(&f.busy, 1) != 0) return view;
    int r = f.next;
    uint8_t *room = region_open(&f.regions[r], view->length + HEAD);
    if (room == nullptr) {
        InterlockedExchange(&f.busy, 0);
        return view;
    }
    // The region was opened for length plus HEAD bytes, so data placed HEAD bytes in ends right at
    // the guard. The start may be unaligned; rounding the record up to 4 moves it by at most 3
    // bytes, which HEAD includes.
    uint8_t *data = room + HEAD;
    section_view *copy = (section_view *)(((uintptr_t)room + 3) & ~(uintptr_t)3);
    char *version = (char *)(copy + 1);
    std::memcpy(data, view->data, view->length);
    version[0] = 0;
    // Stops at J5_SECTION_VERSION_MAX characters and terminates after each one, so an unterminated
    // version is not read beyond that.
    for (uint32_t i = 0; view->version != nullptr && i < J5_SECTION_VERSION_MAX && view->version[i]; ++i)
        version[i] = view->version[i], version[i + 1] = 0;
    *copy = {view->version != nullptr ? version : nullptr, view->format, data, view->length};
    f.length[r] = view->length;
    *region = r;
    return copy;
}

/* The reader returned: its copy becomes inaccessible. */
void close_view(int slot, int region) {
    // The reader was shown the original view, so there is no copy to retire and no claim to drop.
    if (region < 0) return;
    Fence &f = fences[slot];
    region_retire(&f.regions[region]);
    // Set before busy is cleared, because another thread may take the slot at once.
    f.next = 1 - region;
    InterlockedExchange(&f.busy, 0);
}

void rp4_fenced(int slot, int status, const section_view *view) {
    int region;
    const section_view *shown = open_view(slot, view, &region);
    SharedState shared;
    shared_state_take(&shared);
    const FenceOwner &o = fences[slot].owner;
    const uint32_t args[] = {(uint32_t)status, (uint32_t)(uintptr_t)shown};
    reader_timing_begin();
    checked_call((const void *)rp4_real[slot], args, 2, "reader", o);
    reader_timing_end();
    // Runs while the copy is still accessible; close_view must stay last.
    view_write_check(shown, view, o);
    shared_state_check(shared, o.kind, "reader", o.section, o.plugin);
    close_view(slot, region);
}

// slot counts from 0 within the GST readers, so the shared fences table needs PER_KIND added while
// gst_real does not.
int gst_fenced(int slot, int status, const section_view *view, void *native, void *tail, int commit) {
    int region;
    const section_view *shown = open_view(PER_KIND + slot, view, &region);
    SharedState shared;
    shared_state_take(&shared);
    // A successful take holds native_watch's busy flag until native_watch_check clears it, so each
    // true result needs its check below or later probes go unwatched.
    bool watching = native_watch_take(native, tail, commit);
    const FenceOwner &o = fences[PER_KIND + slot].owner;
    const uint32_t args[] = {(uint32_t)status, (uint32_t)(uintptr_t)shown, (uint32_t)(uintptr_t)native,
                             (uint32_t)(uintptr_t)tail, (uint32_t)commit};
    reader_timing_begin();
    int result = (int)checked_call((const void *)gst_real[slot], args, 5, "reader", o);
    reader_timing_end();
    view_write_check(shown, view, o);
    if (watching) native_watch_check(o);
    shared_state_check(shared, o.kind, "reader", o.section, o.plugin);
    close_view(PER_KIND + slot, region);
    return result;
}

void rp4_call(int slot, int status, const section_view *view) {
    // A hook that returns true gets the reader called directly, without copy, timing or checks.
    // RP4 readers have no native part, so the hook is given nulls and commit 1.
    if (hook != nullptr && hook(slot, false, status, view, nullptr, nullptr, 1))
        rp4_real[slot](status, view);
    else
        rp4_fenced(slot, status, view);
}

int gst_call(int slot, int status, const section_view *view, void *native, void *tail, int commit) {
    if (hook != nullptr && hook(PER_KIND + slot, true, status, view, native, tail, commit))
        return gst_real[slot](status, view, native, tail, commit);
    return gst_fenced(slot, status, view, native, tail, commit);
}

/* One function per slot: a stand-in has nothing but its own address to
   tell which reader it stands for. */
template <int N> void J5_CDECL rp4_stand_in(int status, const section_view *view) { rp4_call(N, status, view); }
template <int N> int J5_CDECL gst_stand_in(int status, const section_view *view, void *native, void *tail, int commit) {
    return gst_call(N, status, view, native, tail, commit);
}

rp4_reader rp4_stand_ins[PER_KIND];
gst_reader gst_stand_ins[PER_KIND];

// Recursion fills the tables from the last entry down: Fill<32> sets entry 31, and Fill<0> ends
// it.
template <int N> struct Fill {
    static void into() {
        rp4_stand_ins[N - 1] = rp4_stand_in<N - 1>;
        gst_stand_ins[N - 1] = gst_stand_in<N - 1>;
        Fill<N - 1>::into();
    }
};
template <> struct Fill<0> {
    static void into() {}
};

int take(int first) {
    if (rp4_stand_ins[0] == nullptr) Fill<PER_KIND>::into();
    // The compare-exchange lets one thread win a free slot; -1 means that all 32 of this kind are
    // in use.
    for (int i = first; i < first + PER_KIND; ++i)
        if (InterlockedCompareExchange(&taken[i], 1, 0) == 0) return i;
    return -1;
}

}  // namespace

int reader_fence_wrap(rp4_reader reader) {
    int slot = reader != nullptr ? take(0) : -1;
    if (slot >= 0) rp4_real[slot] = reader;
    return slot;
}

int reader_fence_wrap(gst_reader reader) {
    int slot = reader != nullptr ? take(PER_KIND) : -1;
    // GST slots are numbered from 32 outside, so slot 32 is entry 0 here.
    if (slot >= 0) gst_real[slot - PER_KIND] = reader;
    return slot;
}

rp4_reader reader_fence_stand_in(int slot, rp4_reader reader) { return slot < 0 ? reader : rp4_stand_ins[slot]; }
gst_reader reader_fence_stand_in(int slot, gst_reader reader) {
    return slot < 0 ? reader : gst_stand_ins[slot - PER_KIND];
}

void reader_fence_release(int slot) {
    // The owner's text stays behind, but reader_fence_slot skips slots that are not taken.
    if (slot >= 0) InterlockedExchange(&taken[slot], 0);
}

void reader_fence_name(int slot, const char *kind, const char *name, const void *reader) {
    if (slot >= 0) fence_owner_set(&fences[slot].owner, kind, name, reader);
}

// Turning it off stops the view copies; timing and the shared state and native checks go on.
void reader_fence_on(bool on) { fencing = on; }

void reader_fence_hook(reader_fence_hook_fn h) { hook = h; }

int reader_fence_slot(const char *kind, const char *name) {
    bool gst = std::strcmp(kind, "gst") == 0;
    // Matches the name given by reader_fence_name, so a slot has to be named before it can be
    // found.
    for (int i = gst ? PER_KIND : 0; i < (gst ? SLOTS : PER_KIND); ++i)
        if (taken[i] && std::strcmp(fences[i].owner.section, name) == 0) return i;
    return -1;
}

const char *reader_fence_plugin(int slot) { return slot >= 0 && slot < SLOTS ? fences[slot].owner.plugin : ""; }

// Goes straight to the fenced path, past the hook, so a hook can use it without calling itself.
// slot must come from a successful wrap; an RP4 reader has no result, so 1 stands in.
int reader_fence_call(int slot, int status, const section_view *view, void *native, void *tail, int commit) {
    if (slot >= PER_KIND) return gst_fenced(slot - PER_KIND, status, view, native, tail, commit);
    rp4_fenced(slot, status, view);
    return 1;
}

bool reader_fence_at(uint32_t address, const FenceOwner **owner, uint32_t *length, int32_t *offset, bool *returned) {
    for (Fence &f : fences)
        for (int r = 0; r < 2; ++r) {
            int32_t from_end;
            // from_end counts from the region's end, where the data ends as well: with a length of
            // 100, from_end -100 is offset 0, from_end 0 is offset 100, the first byte past the
            // view, and the record and version before the data come out negative.
            if (!region_offset(&f.regions[r], address, &from_end)) continue;
            *owner = &f.owner;
            *length = f.length[r];
            *offset = (int32_t)f.length[r] + from_end;
            *returned = f.regions[r].retired;
            return true;
        }
    return false;
}
