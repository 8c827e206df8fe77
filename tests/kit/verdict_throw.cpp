/* A C++ plugin whose RP4 reader lets an exception escape: on a file
   without its section (no-block) and on a section shorter than its
   writer's (which only reader-fuzz hands it). trailmark-host must name the
   escaped exception, and in reader-fuzz the case and its replay command. */
#include <cstring>
#include <stdexcept>

extern "C" {
#include "kit_plugin.h"
}

extern "C" {
KIT_EXPORT kit_manifest j5_manifest_data = {2, "kit.verdict", "kit verdict", "1.0.0", {0}};
KIT_EXPORT int J5_CDECL J5_Apply(const kit_apply_ctx *ctx);
}

static uint32_t J5_CDECL write_notes(uint8_t *dest, uint32_t capacity) { return kit_put(dest, capacity, "notes"); }
static void J5_CDECL read_notes(int status, const section_view *view) {
    if (status == STATUS_ABSENT || (status == STATUS_PRESENT && view->length < 5))
        throw std::runtime_error("verdict.notes: no notes to read");
}

int J5_CDECL J5_Apply(const kit_apply_ctx *ctx) {
    if (!kit_start(ctx)) return 0;
    return kit_rp4(J5_SECTIONS_ABI, "verdict.notes", "1", 1, 16, write_notes, read_notes);
}
