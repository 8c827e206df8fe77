/* A plugin whose RP4 writer keeps something at every save, built once per
   mode (KIT_MODE): memory (1 MiB it never frees) and handles (an event it
   never closes). A few saves pass; long play must fail on the steady
   growth. Sections: an RP4 note, written and read. */
#include <stdlib.h>
#include <string.h>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "kit_plugin.h"

#define MODE_MEMORY 1
#define MODE_HANDLES 2
#ifndef KIT_MODE
#define KIT_MODE MODE_MEMORY
#endif

KIT_EXPORT kit_manifest j5_manifest_data = {2, "kit.leaks", "kit leaks", "1.0.0", {0}};

static const char note[] = "a note that leaks";
static char *volatile scratch;

static uint32_t J5_CDECL write_note(uint8_t *dest, uint32_t capacity) {
#if KIT_MODE == MODE_MEMORY
    /* The fault: a new scratch buffer at every save, the previous one
       never freed. */
    scratch = (char *)malloc(1u << 20);
    if (scratch != NULL) memset(scratch, 1, 1u << 20);
#else
    /* The fault: an event made for every save and never closed. */
    CreateEventA(NULL, FALSE, FALSE, NULL);
#endif
    return kit_put(dest, capacity, note);
}
static void J5_CDECL read_note(int status, const section_view *view) { (void)status, (void)view; }

KIT_EXPORT int J5_CDECL J5_Apply(const kit_apply_ctx *ctx) {
    if (!kit_start(ctx)) return 0;
    return kit_rp4(J5_SECTIONS_ABI, "leaks.notes", "1", 1, 32, write_note, read_note);
}
