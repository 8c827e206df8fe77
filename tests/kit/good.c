/* A sound section plugin, in two builds (KIT_BUILD 1 and 2) for the
   upgrade: build 2 writes format 2 under version "2.0" and still reads
   format 1. Sections: an RP4 note (writer and reader), a GST state (writer
   and reader) and an RP4 reader without a writer. Build 3 renamed its note
   section, so what build 1 saved there is read by nothing. Built with
   KIT_PROBE_REFUSES, its GST reader refuses another build's format in the
   probe, so the game refuses that build's files; with KIT_PROBE_NEEDS_OWN,
   it refuses in the probe every file that lacks its own section; with
   KIT_WRITES_NATIVE, it writes 4 bytes into the probe's native copy. */
#include "kit_plugin.h"

#ifndef KIT_BUILD
#define KIT_BUILD 1
#endif
#if KIT_BUILD == 1
#define KIT_VERSION "1.0"
#define KIT_NOTE "notes of build 1"
#elif KIT_BUILD == 2
#define KIT_VERSION "2.0"
#define KIT_NOTE "notes of build 2, longer"
#else
#define KIT_VERSION "3.0"
#define KIT_NOTE "notes of build 3"
#define KIT_NOTES_SECTION "good.memo"
#endif
#ifndef KIT_NOTES_SECTION
#define KIT_NOTES_SECTION "good.notes"
#endif

KIT_EXPORT kit_manifest j5_manifest_data = {2, "kit.good", "kit good", KIT_VERSION ".0", {0}};

static uint32_t J5_CDECL write_notes(uint8_t *dest, uint32_t capacity) { return kit_put(dest, capacity, KIT_NOTE); }
static void J5_CDECL read_notes(int status, const section_view *view) { kit_log_view(KIT_NOTES_SECTION, status, view); }

static uint32_t J5_CDECL write_state(uint8_t *dest, uint32_t capacity) {
    static const uint8_t state[8] = {'K', 'G', 'S', KIT_BUILD, 0, 1, 2, 3};
    if (capacity < sizeof state) return 0;
    for (uint32_t i = 0; i < sizeof state; ++i) dest[i] = state[i];
    return sizeof state;
}
static int J5_CDECL read_state(int status, const section_view *view, void *native, void *tail, int commit) {
    (void)native, (void)tail, (void)commit;
    kit_log_view("good.state", status, view);
#ifdef KIT_WRITES_NATIVE
    /* The fault: the game's own data changed from the probe, which the
       game then loads. */
    if (!commit && native) {
        uint8_t *bytes = (uint8_t *)native;
        for (int i = 100; i < 104; ++i) bytes[i] ^= 0xFF;
    }
#endif
#if defined KIT_PROBE_NEEDS_OWN
    /* The fault: a file whose block holds only other plugins' sections
       refused, as if it were damaged. */
    return status == STATUS_PRESENT;
#elif defined KIT_PROBE_REFUSES
    /* The fault: a format of another build refused in the probe, which
       makes the game refuse the whole file. */
    return status != STATUS_PRESENT || view->format == KIT_BUILD;
#else
    /* A format from a newer build counts as absent; the file still loads. */
    return 1;
#endif
}

static void J5_CDECL read_extra(int status, const section_view *view) { kit_log_view("good.extra", status, view); }

KIT_EXPORT int J5_CDECL J5_Apply(const kit_apply_ctx *ctx) {
    if (!kit_start(ctx)) return 0;
    int ok = kit_rp4(J5_SECTIONS_ABI, KIT_NOTES_SECTION, KIT_VERSION, KIT_BUILD, 64, write_notes, read_notes);
    ok &= kit_gst(J5_SECTIONS_ABI, "good.state", KIT_VERSION, KIT_BUILD, 8, write_state, read_state);
    ok &= kit_rp4(J5_SECTIONS_ABI, "good.extra", "1", 1, 0, 0, read_extra);
    return ok;
}
