/* A plugin whose RP4 writer returns one byte more than its capacity: the
   RP4 file gets no block. */
#include "kit_plugin.h"

KIT_EXPORT kit_manifest j5_manifest_data = {2, "kit.overflow", "kit overflow", "1.0.0", {0}};

static uint32_t J5_CDECL write_too_much(uint8_t *dest, uint32_t capacity) {
    kit_put(dest, capacity, "0123456789abcdef");
    return capacity + 1;
}
static void J5_CDECL read_notes(int status, const section_view *view) { kit_log_view("overflow.notes", status, view); }

KIT_EXPORT int J5_CDECL J5_Apply(const kit_apply_ctx *ctx) {
    if (!kit_start(ctx)) return 0;
    return kit_rp4(J5_SECTIONS_ABI, "overflow.notes", "1", 1, 16, write_too_much, read_notes);
}
