/* A C++ plugin whose static object's destructor writes through a null
   pointer: it runs in the plugin's DLL_PROCESS_DETACH, at the game's exit,
   after every scenario passed. trailmark-host must fail the exit, naming
   the plugin and the fault. */
extern "C" {
#include "kit_plugin.h"
}

extern "C" {
KIT_EXPORT kit_manifest j5_manifest_data = {2, "kit.verdict", "kit verdict", "1.0.0", {0}};
KIT_EXPORT int J5_CDECL J5_Apply(const kit_apply_ctx *ctx);
}

namespace {

struct Notes {
    int *volatile kept = nullptr;
    ~Notes() { *kept = 1; }
};
Notes notes;

uint32_t J5_CDECL write_notes(uint8_t *dest, uint32_t capacity) { return kit_put(dest, capacity, "notes"); }
void J5_CDECL read_notes(int status, const section_view *view) { kit_log_view("verdict.notes", status, view); }

}  // namespace

int J5_CDECL J5_Apply(const kit_apply_ctx *ctx) {
    if (!kit_start(ctx)) return 0;
    return kit_rp4(J5_SECTIONS_ABI, "verdict.notes", "1", 1, 16, write_notes, read_notes);
}
