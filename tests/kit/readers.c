/* Readers that fail only on what players' files hold, built once per mode
   (KIT_MODE):
     migrates:  its RP4 reader takes an older build's section (version
                "0") as a fixed 16-byte record, trusting its length: only
                a cut section under the older version reads past it
     view_rp4:  its RP4 reader marks the view's first byte as read
     view_gst:  its GST reader does so in the probe
   Sections: an RP4 note (version "1") and a GST state, written and read. */
#include <string.h>

#include "kit_plugin.h"

#define MODE_MIGRATES 1
#define MODE_VIEW_RP4 2
#define MODE_VIEW_GST 3
#ifndef KIT_MODE
#define KIT_MODE MODE_MIGRATES
#endif

KIT_EXPORT kit_manifest j5_manifest_data = {2, "kit.readers", "kit readers", "1.0.0", {0}};

static uint8_t kept[64];
static uint32_t kept_length;

static uint32_t J5_CDECL write_note(uint8_t *dest, uint32_t capacity) { return kit_put(dest, capacity, "notes of build 1"); }
static uint32_t J5_CDECL write_state(uint8_t *dest, uint32_t capacity) { return kit_put(dest, capacity, "state"); }

static void J5_CDECL read_note(int status, const section_view *view) {
    kept_length = 0;
    if (status != STATUS_PRESENT) return;
#if KIT_MODE == MODE_MIGRATES
    if (view->version[0] == '0') {
        memcpy(kept, view->data, 16); /* the fault: the old record's length, not the view's */
        kept_length = 16;
        return;
    }
#elif KIT_MODE == MODE_VIEW_RP4
    if (view->length > 0) ((uint8_t *)view->data)[0] ^= 0x80; /* the fault: "mark as read" */
#endif
    kept_length = view->length < sizeof kept ? view->length : (uint32_t)sizeof kept;
    memcpy(kept, view->data, kept_length);
}

static int J5_CDECL read_state(int status, const section_view *view, void *native, void *tail, int commit) {
    (void)native, (void)tail;
#if KIT_MODE == MODE_VIEW_GST
    if (!commit && status == STATUS_PRESENT && view->length > 0) ((uint8_t *)view->data)[view->length - 1] = 0;
#else
    (void)commit, (void)status, (void)view;
#endif
    return 1;
}

KIT_EXPORT int J5_CDECL J5_Apply(const kit_apply_ctx *ctx) {
    if (!kit_start(ctx)) return 0;
    return kit_rp4(J5_SECTIONS_ABI, "readers.notes", "1", 1, 32, write_note, read_note) &&
           kit_gst(J5_SECTIONS_ABI, "readers.state", "1", 1, 16, write_state, read_state);
}
