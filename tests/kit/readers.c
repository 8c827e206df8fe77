/* Readers that fail only on what players' files hold, built once per mode
   (KIT_MODE):
     migrates:  its RP4 reader takes an older build's section (version
                "0") as a fixed 16-byte record, trusting its length: only
                a cut section under the older version reads past it
     view_rp4:  its RP4 reader marks the view's first byte as read
     view_gst:  its GST reader does so in the probe
     old_rp4:   a reader-only RP4 section (an older build's name, read for
                its migration) whose reader takes 8 bytes whatever the
                length
     old_gst:   the same in GST, in the probe
     sibling_rp4: two more RP4 sections, "readers.count" (one byte, the
                number of 4-byte items) and "readers.items" after it;
                the items' reader checks its own length but trusts the
                count its sibling read: only a damaged count reads past
     sibling_gst: the same in GST, in the probe
   Sections: an RP4 note (version "1") and a GST state, written and read;
   and in the old_* builds the reader-only section "readers.old", version
   "1.2", format 3. */
#include <string.h>

#include "kit_plugin.h"

#define MODE_MIGRATES 1
#define MODE_VIEW_RP4 2
#define MODE_VIEW_GST 3
#define MODE_OLD_RP4 4
#define MODE_OLD_GST 5
#define MODE_SIBLING_RP4 6
#define MODE_SIBLING_GST 7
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

/* The older build's record: 8 bytes, taken whole. */
#if KIT_MODE == MODE_OLD_RP4 || KIT_MODE == MODE_OLD_GST
static uint8_t old_record[8];
static volatile uint32_t old_count; /* what the migration takes from the record */
#endif
#if KIT_MODE == MODE_OLD_RP4
static void J5_CDECL read_old_rp4(int status, const section_view *view) {
    if (status != STATUS_PRESENT) return;
    memcpy(old_record, view->data, sizeof old_record); /* the fault */
    old_count = old_record[7];
}
#elif KIT_MODE == MODE_OLD_GST
static int J5_CDECL read_old_gst(int status, const section_view *view, void *native, void *tail, int commit) {
    (void)native, (void)tail, (void)commit;
    if (status != STATUS_PRESENT) return 1;
    memcpy(old_record, view->data, sizeof old_record); /* the fault */
    old_count = old_record[7];
    return 1;
}
#endif

#if KIT_MODE == MODE_SIBLING_RP4 || KIT_MODE == MODE_SIBLING_GST
static uint32_t item_count;
static volatile uint32_t item_sum;
static uint32_t J5_CDECL write_count(uint8_t *dest, uint32_t capacity) { return kit_put(dest, capacity, "\x04"); }
static uint32_t J5_CDECL write_items(uint8_t *dest, uint32_t capacity) { return kit_put(dest, capacity, "0123456789abcdef"); }
static void take_count(int status, const section_view *view) {
    item_count = status == STATUS_PRESENT && view->length >= 1 ? view->data[0] : 0;
}
static void take_items(int status, const section_view *view) {
    uint32_t i, sum = 0;
    if (status != STATUS_PRESENT || view->length < 16) return;
    for (i = 0; i < item_count * 4; ++i) sum += view->data[i]; /* the fault: the sibling's count, not the view's length */
    item_sum = sum;
}
#endif
#if KIT_MODE == MODE_SIBLING_RP4
static void J5_CDECL read_count(int status, const section_view *view) { take_count(status, view); }
static void J5_CDECL read_items(int status, const section_view *view) { take_items(status, view); }
#elif KIT_MODE == MODE_SIBLING_GST
static int J5_CDECL read_count(int status, const section_view *view, void *native, void *tail, int commit) {
    (void)native, (void)tail;
    if (!commit) take_count(status, view);
    return 1;
}
static int J5_CDECL read_items(int status, const section_view *view, void *native, void *tail, int commit) {
    (void)native, (void)tail;
    if (!commit) take_items(status, view);
    return 1;
}
#endif

KIT_EXPORT int J5_CDECL J5_Apply(const kit_apply_ctx *ctx) {
    if (!kit_start(ctx)) return 0;
    if (!kit_rp4(J5_SECTIONS_ABI, "readers.notes", "1", 1, 32, write_note, read_note) ||
        !kit_gst(J5_SECTIONS_ABI, "readers.state", "1", 1, 16, write_state, read_state))
        return 0;
#if KIT_MODE == MODE_OLD_RP4
    return kit_rp4(J5_SECTIONS_ABI, "readers.old", "1.2", 3, 0, 0, read_old_rp4);
#elif KIT_MODE == MODE_OLD_GST
    return kit_gst(J5_SECTIONS_ABI, "readers.old", "1.2", 3, 0, 0, read_old_gst);
#elif KIT_MODE == MODE_SIBLING_RP4
    return kit_rp4(J5_SECTIONS_ABI, "readers.count", "1", 1, 8, write_count, read_count) &&
           kit_rp4(J5_SECTIONS_ABI, "readers.items", "1", 1, 32, write_items, read_items);
#elif KIT_MODE == MODE_SIBLING_GST
    return kit_gst(J5_SECTIONS_ABI, "readers.count", "1", 1, 8, write_count, read_count) &&
           kit_gst(J5_SECTIONS_ABI, "readers.items", "1", 1, 32, write_items, read_items);
#else
    return 1;
#endif
}
