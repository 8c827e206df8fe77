/* A plugin whose readers the game's restore and load wait for: its RP4
   reader takes 30 ms, and so does its GST reader in the probe. The kit
   warns of each (and fails with --strict); the warnings reach the JUnit
   file's system-err and trailmark-host's stderr. Sections: an RP4 note and
   a GST state, both written and read. */
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "kit_plugin.h"

KIT_EXPORT kit_manifest j5_manifest_data = {2, "kit.slow", "kit slow reader", "1.0.0", {0}};

static uint32_t J5_CDECL write_note(uint8_t *dest, uint32_t capacity) { return kit_put(dest, capacity, "slow notes"); }
static uint32_t J5_CDECL write_state(uint8_t *dest, uint32_t capacity) { return kit_put(dest, capacity, "slow"); }
static void J5_CDECL read_note(int status, const section_view *view) {
    (void)status, (void)view;
    Sleep(30);
}
static int J5_CDECL read_state(int status, const section_view *view, void *native, void *tail, int commit) {
    (void)status, (void)view, (void)native, (void)tail;
    if (!commit) Sleep(30);
    return 1;
}

KIT_EXPORT int J5_CDECL J5_Apply(const kit_apply_ctx *ctx) {
    if (!kit_start(ctx)) return 0;
    return kit_rp4(J5_SECTIONS_ABI, "slow.notes", "1", 1, 32, write_note, read_note) &&
           kit_gst(J5_SECTIONS_ABI, "slow.state", "1", 1, 16, write_state, read_state);
}
