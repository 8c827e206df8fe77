/* A plugin whose callbacks make the calls trailmark refuses or ignores
   while writers or readers run: its GST writer calls the IO table's
   capture() (ignored), its RP4 reader calls load() (refused, 0) and
   registers a section (refused). Each must fail its scenario, naming the
   callback. */
#include <stddef.h>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "kit_plugin.h"

KIT_EXPORT kit_manifest j5_manifest_data = {2, "kit.nested", "kit nested", "1.0.0", {0}};

static const gst_io_table *io;

static uint32_t J5_CDECL write_note(uint8_t *dest, uint32_t capacity) { return kit_put(dest, capacity, "note"); }
static void J5_CDECL read_note(int status, const section_view *view) {
    static const uint8_t nothing[1];
    if (status != STATUS_PRESENT) return;
    kit_log("nested.notes reader: load returned %d", io->load(nothing, sizeof nothing, NULL, NULL, 0));
    kit_rp4(J5_SECTIONS_ABI, "nested.late", "1", 1, 0, 0, read_note);
    kit_log_view("nested.notes", status, view);
}

static uint32_t J5_CDECL write_state(uint8_t *dest, uint32_t capacity) {
    io->capture();
    return kit_put(dest, capacity, "state");
}
static int J5_CDECL read_state(int status, const section_view *view, void *native, void *tail, int commit) {
    (void)native, (void)tail, (void)commit;
    kit_log_view("nested.state", status, view);
    return 1;
}

KIT_EXPORT int J5_CDECL J5_Apply(const kit_apply_ctx *ctx) {
    J5GST_GetMetadataIO_fn get;
    if (!kit_start(ctx)) return 0;
    get = (J5GST_GetMetadataIO_fn)(void (*)(void))GetProcAddress(GetModuleHandleA("trailmark.j5p"), "J5GST_GetMetadataIO");
    io = get != NULL ? get(J5_SECTIONS_ABI) : NULL;
    return io != NULL && kit_rp4(J5_SECTIONS_ABI, "nested.notes", "1", 1, 16, write_note, read_note) &&
           kit_gst(J5_SECTIONS_ABI, "nested.state", "1", 1, 16, write_state, read_state);
}
