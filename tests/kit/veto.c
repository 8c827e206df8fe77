/* A plugin whose GST reader refuses every file that carries its section,
   in the probe: the game is told -1 and the load fails. */
#include "kit_plugin.h"

KIT_EXPORT kit_manifest j5_manifest_data = {2, "kit.veto", "kit veto", "1.0.0", {0}};

static uint32_t J5_CDECL write_state(uint8_t *dest, uint32_t capacity) { return kit_put(dest, capacity, "veto"); }
static int J5_CDECL read_state(int status, const section_view *view, void *native, void *tail, int commit) {
    (void)native, (void)tail;
    kit_log_view("veto.state", status, view);
    return !(status == STATUS_PRESENT && commit == 0);
}

KIT_EXPORT int J5_CDECL J5_Apply(const kit_apply_ctx *ctx) {
    if (!kit_start(ctx)) return 0;
    return kit_gst(J5_SECTIONS_ABI, "veto.state", "1", 1, 16, write_state, read_state);
}
