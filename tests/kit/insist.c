/* A plugin whose state starts empty, as a new player's does, built once
   per mode (KIT_MODE):
     empty:   its writers return 0 while there is nothing to save, as the
              guide advises; the kit never sees its data
     sampled: the same, with J5_HostCheck putting sample state in place at
              the moment "save": sound
     stops:   sample state at the first save only, then its RP4 state is
              gone: the section stops being saved at the kit's second save
     long_gst_empty, long_rp4_empty: sample state, but in long-play that
              kind's state stays as the no-section file before left it,
              empty: its writer saves nothing there from the first round
   Sections: an RP4 note and a GST state (written and read), and an RP4 log
   that is written and not read. */
#include <string.h>

#include "kit_plugin.h"
#include "trailmark_host_check.h"

#define MODE_EMPTY 1
#define MODE_SAMPLED 2
#define MODE_STOPS 3
#define MODE_LONG_GST_EMPTY 4
#define MODE_LONG_RP4_EMPTY 5
#ifndef KIT_MODE
#define KIT_MODE MODE_EMPTY
#endif

KIT_EXPORT kit_manifest j5_manifest_data = {2, "kit.insist", "kit insist", "1.0.0", {0}};

static char note[32], state[16], log_line[32]; /* empty: nothing to save */

/* Writes text, or nothing (0: no section) while it is empty. */
static uint32_t put(uint8_t *dest, uint32_t capacity, const char *text) {
    return text[0] ? kit_put(dest, capacity, text) : 0;
}
static uint32_t J5_CDECL write_note(uint8_t *dest, uint32_t capacity) { return put(dest, capacity, note); }
static uint32_t J5_CDECL write_state(uint8_t *dest, uint32_t capacity) { return put(dest, capacity, state); }
static uint32_t J5_CDECL write_log(uint8_t *dest, uint32_t capacity) { return put(dest, capacity, log_line); }

static void keep(char *into, size_t size, int status, const section_view *view) {
    size_t n = status == STATUS_PRESENT ? (view->length < size ? view->length : size - 1) : 0;
    if (n) memcpy(into, view->data, n);
    into[n] = '\0';
}
static void J5_CDECL read_note(int status, const section_view *view) { keep(note, sizeof note, status, view); }
static int J5_CDECL read_state(int status, const section_view *view, void *native, void *tail, int commit) {
    (void)native, (void)tail;
    if (commit) keep(state, sizeof state, status, view);
    return 1;
}

KIT_EXPORT void J5_CDECL J5_HostCheck(const j5_host_check *check) {
    if (KIT_MODE == MODE_EMPTY || check->abi != J5_HOST_CHECK_ABI || strcmp(check->moment, "save") != 0) return;
    if (strcmp(check->scenario, "long-play") == 0 &&
        strcmp(check->file, KIT_MODE == MODE_LONG_GST_EMPTY ? "gst" : KIT_MODE == MODE_LONG_RP4_EMPTY ? "rp4" : "") == 0)
        return; /* the fault: no sample state for this kind in long play */
    if (strcmp(check->file, "gst") == 0) {
        if (!state[0]) strcpy(state, "sample");
        return;
    }
    if (KIT_MODE == MODE_STOPS && check->save > 1)
        note[0] = '\0'; /* the fault: the note is gone after the first save */
    else if (!note[0])
        strcpy(note, "a sample note");
    strcpy(log_line, "a sample log line");
}

KIT_EXPORT int J5_CDECL J5_Apply(const kit_apply_ctx *ctx) {
    if (!kit_start(ctx)) return 0;
    return kit_rp4(J5_SECTIONS_ABI, "insist.notes", "1", 1, 32, write_note, read_note) &&
           kit_rp4(J5_SECTIONS_ABI, "insist.log", "1", 1, 32, write_log, 0) &&
           kit_gst(J5_SECTIONS_ABI, "insist.state", "1", 1, 16, write_state, read_state);
}
