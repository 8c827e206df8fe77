/* A plugin that reserves nearly the whole RP4 block "to be safe" and
   writes 16 bytes: alone it works, beside another plugin it takes the
   budget that plugin's registration then lacks. */
#include "kit_plugin.h"

KIT_EXPORT kit_manifest j5_manifest_data = {2, "kit.hoards", "kit hoards", "1.0.0", {0}};

static uint32_t J5_CDECL write_notes(uint8_t *dest, uint32_t capacity) { return kit_put(dest, capacity, "hoarded 16 bytes"); }
static void J5_CDECL read_notes(int status, const section_view *view) { kit_log_view("hoards.notes", status, view); }

KIT_EXPORT int J5_CDECL J5_Apply(const kit_apply_ctx *ctx) {
    return kit_start(ctx) && kit_rp4(J5_SECTIONS_ABI, "hoards.notes", "1", 1, 0xFFF60, write_notes, read_notes);
}
