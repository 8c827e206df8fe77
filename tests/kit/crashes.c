/* A plugin that breaks the process the way plugins do in the field, one
   fault a build (KIT_FAULT): the kit must fail the scenario it happens in
   with its reason and what was running, and still run the others.
     1 null view:  its RP4 reader reads the view when there is none
     2 exit:       its GST writer calls ExitProcess(0)
     3 hang:       its RP4 reader never returns from a damaged block
     4 recursion:  its RP4 reader recurses until the stack overflows
     5 stall:      a second RP4 writer takes 30 ms and writes 300000 bytes,
                   what the game's save would wait for
     6 sole stall: its only RP4 writer takes 30 ms, the first of its save */
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "kit_plugin.h"

#ifndef KIT_FAULT
#define KIT_FAULT 1
#endif

KIT_EXPORT kit_manifest j5_manifest_data = {2, "kit.fault", "kit fault", "1.0.0", {0}};

static uint32_t J5_CDECL write_notes(uint8_t *dest, uint32_t capacity) {
#if KIT_FAULT == 6
    Sleep(30);
#endif
    return kit_put(dest, capacity, "notes");
}

#if KIT_FAULT == 4
/* Deeper than any stack: 1 MiB holds some 4000 of these frames. */
static uint32_t deeper(volatile uint8_t *above, uint32_t depth) {
    volatile uint8_t frame[256];
    frame[0] = above ? above[0] + 1 : 0;
    if (depth > 100000000u) return frame[0];
    return deeper(frame, depth + 1) + frame[0]; /* not a tail call */
}
#endif

static void J5_CDECL read_notes(int status, const section_view *view) {
#if KIT_FAULT == 1
    const section_view *volatile trusted = view; /* as a reader that forgets the check reads it */
    kit_log("fault.notes reader: first byte %d", trusted->data[0]);
#elif KIT_FAULT == 3
    while (status == STATUS_INVALID) Sleep(1000);
#elif KIT_FAULT == 4
    if (status != STATUS_PRESENT) kit_log("fault.notes reader: %u", (unsigned)deeper(0, 0));
#endif
    kit_log_view("fault.notes", status, view);
}

static uint32_t J5_CDECL write_state(uint8_t *dest, uint32_t capacity) {
#if KIT_FAULT == 2
    ExitProcess(0);
#endif
    return kit_put(dest, capacity, "state");
}
static int J5_CDECL read_state(int status, const section_view *view, void *native, void *tail, int commit) {
    (void)native, (void)tail, (void)commit;
    kit_log_view("fault.state", status, view);
    return 1;
}

#if KIT_FAULT == 5
enum { STALL_BYTES = 300000 };
static uint32_t J5_CDECL write_stall(uint8_t *dest, uint32_t capacity) {
    Sleep(30);
    for (uint32_t i = 0; i < STALL_BYTES && i < capacity; ++i) dest[i] = (uint8_t)i;
    return STALL_BYTES;
}
#endif

KIT_EXPORT int J5_CDECL J5_Apply(const kit_apply_ctx *ctx) {
    if (!kit_start(ctx)) return 0;
    int ok = kit_rp4(J5_SECTIONS_ABI, "fault.notes", "1", 1, 16, write_notes, read_notes);
#if KIT_FAULT == 5
    ok &= kit_rp4(J5_SECTIONS_ABI, "fault.stall", "1", 1, STALL_BYTES, write_stall, read_notes);
#endif
    return ok & kit_gst(J5_SECTIONS_ABI, "fault.state", "1", 1, 16, write_state, read_state);
}
