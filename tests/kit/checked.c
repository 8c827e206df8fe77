/* A plugin that checks its own data through J5_HostCheck, built once per
   mode (KIT_MODE): sound; one whose RP4 reader drops what it is handed,
   which only its check can tell; one whose RP4 reader reads one byte past
   `length`, which the no-access page behind its view exposes. Sections: an RP4 note and a
   GST state, both written and read. */
#include <stdio.h>
#include <string.h>

#include "kit_plugin.h"
#include "trailmark_host_check.h"

#define MODE_SOUND 1
#define MODE_DROPS 2
#define MODE_READS_PAST 3
#ifndef KIT_MODE
#define KIT_MODE MODE_SOUND
#endif

KIT_EXPORT kit_manifest j5_manifest_data = {2, "kit.checked", "kit checked", "1.0.0", {0}};

static const char note[] = "notes checked by the plugin";
static const char state[] = "state";

/* What a reader kept from its latest call. */
struct kept {
    int status;
    uint32_t length;
    uint8_t data[64];
};
static struct kept kept_note = {2, 0, {0}}, kept_state = {2, 0, {0}};

static void keep(struct kept *k, int status, const section_view *view) {
    k->status = status;
    k->length = 0;
    if (status != STATUS_PRESENT) return;
    k->length = view->length < sizeof k->data ? view->length : sizeof k->data;
    memcpy(k->data, view->data, k->length);
}

static uint32_t J5_CDECL write_note(uint8_t *dest, uint32_t capacity) { return kit_put(dest, capacity, note); }
static void J5_CDECL read_note(int status, const section_view *view) {
#if KIT_MODE == MODE_DROPS
    keep(&kept_note, status, view);
    kept_note.length = 0; /* the fault: a format it cannot parse, dropped */
#elif KIT_MODE == MODE_READS_PAST
    /* The fault: a checksum loop that runs to length inclusive. */
    static volatile uint32_t sum;
    for (uint32_t i = 0; status == STATUS_PRESENT && i <= view->length; ++i) sum += view->data[i];
    keep(&kept_note, status, view);
#else
    keep(&kept_note, status, view);
#endif
}

static uint32_t J5_CDECL write_state(uint8_t *dest, uint32_t capacity) { return kit_put(dest, capacity, state); }
static int J5_CDECL read_state(int status, const section_view *view, void *native, void *tail, int commit) {
    (void)native, (void)tail;
    if (commit) keep(&kept_state, status, view);
    return 1;
}

static void check_kept(const j5_host_check *check, const char *section, const struct kept *k, const char *saved,
                       int file_has_data) {
    char message[160];
    uint32_t length = (uint32_t)strlen(saved);
    if (!file_has_data && k->status == STATUS_PRESENT) {
        snprintf(message, sizeof message, "%s: kept data from a file without a sound block", section);
        check->fail(message);
    } else if (file_has_data && (k->length != length || memcmp(k->data, saved, length) != 0)) {
        snprintf(message, sizeof message, "%s: kept %u byte(s), the writer saved %u", section, (unsigned)k->length,
                 (unsigned)length);
        check->fail(message);
    }
}

KIT_EXPORT void J5_CDECL J5_HostCheck(const j5_host_check *check) {
    int file_has_data;
    if (check->abi != J5_HOST_CHECK_ABI) return;
    /* The kit says when the file gave the readers nothing (a new career's
       file too, which long play ends with). */
    file_has_data = J5_HOST_CHECK_HAS(check, fresh)
                        ? !check->fresh
                        : strcmp(check->scenario, "no-block") != 0 && strcmp(check->scenario, "damaged") != 0;
    if (strcmp(check->moment, "restore") == 0)
        check_kept(check, "checked.notes", &kept_note, note, file_has_data);
    else if (strcmp(check->moment, "load") == 0)
        check_kept(check, "checked.state", &kept_state, state, file_has_data);
}

KIT_EXPORT int J5_CDECL J5_Apply(const kit_apply_ctx *ctx) {
    if (!kit_start(ctx)) return 0;
    return kit_rp4(J5_SECTIONS_ABI, "checked.notes", "1", 1, 64, write_note, read_note) &&
           kit_gst(J5_SECTIONS_ABI, "checked.state", "1", 1, 16, write_state, read_state);
}
