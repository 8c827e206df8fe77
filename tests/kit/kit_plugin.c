/*
 * Looks up trailmark's two registration functions at run time and keeps them, with the loader's
 * log, in globals that a plugin's J5_Apply and callbacks call through, so kit_start must succeed
 * first.
 */
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <string.h>

#include "kit_plugin.h"

#ifndef KIT_OWN_PATCH_TABLE
/* The patch table of a plugin that patches nothing, as the loader reads it. */
KIT_EXPORT const void *const j5_def_table = NULL;
KIT_EXPORT const uint32_t j5_def_count = 0;
#endif

J5RP4_Register_fn kit_rp4;
J5GST_RegisterMetadata_fn kit_gst;
kit_log_fn kit_log;

int kit_find_trailmark(void) {
    HMODULE trailmark = GetModuleHandleA("trailmark.j5p");
    if (trailmark == NULL) return 0;
    /* The cast through void (*)(void) avoids the compiler's warning about incompatible function
       types. */
    kit_rp4 = (J5RP4_Register_fn)(void (*)(void))GetProcAddress(trailmark, "J5RP4_Register");
    kit_gst = (J5GST_RegisterMetadata_fn)(void (*)(void))GetProcAddress(trailmark, "J5GST_RegisterMetadata");
    return kit_rp4 != NULL && kit_gst != NULL;
}

int kit_start(const kit_apply_ctx *ctx) {
    if (ctx == NULL || ctx->abi != 2) return 0;
    /* Set only here: after kit_find_trailmark alone, kit_log is still null. */
    kit_log = ctx->log;
    return kit_find_trailmark();
}

void kit_log_view(const char *who, int status, const section_view *view) {
    if (view == NULL) {
        kit_log("%s reader: status %d, no section", who, status);
        return;
    }
    kit_log("%s reader: status %d, version %s, format %u, %u bytes", who, status, view->version,
            (unsigned)view->format, (unsigned)view->length);
}

uint32_t kit_put(uint8_t *dest, uint32_t capacity, const char *text) {
    uint32_t n = (uint32_t)strlen(text);
    /* The copy stops at capacity but the full length is returned: 20 characters into 16 bytes
       copies 16 and returns 20. */
    memcpy(dest, text, n < capacity ? n : capacity);
    return n;
}
