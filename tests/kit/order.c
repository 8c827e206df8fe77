/* A sound plugin that says when Windows attaches and detaches it, built
   twice (KIT_ORDER_NAME "first", "second") under two section names: the
   game frees its plugins in the reverse of their load order, so that a
   plugin loaded after another (and maybe using it) goes first. */
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <stdio.h>

#include "kit_plugin.h"

#ifndef KIT_ORDER_NAME
#define KIT_ORDER_NAME "first"
#endif

KIT_EXPORT kit_manifest j5_manifest_data = {2, "kit.order." KIT_ORDER_NAME, "kit order", "1.0.0", {0}};

static uint32_t J5_CDECL write_notes(uint8_t *dest, uint32_t capacity) { return kit_put(dest, capacity, KIT_ORDER_NAME); }
static void J5_CDECL read_notes(int status, const section_view *view) { kit_log_view("order." KIT_ORDER_NAME, status, view); }

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    (void)instance, (void)reserved;
    if (reason == DLL_PROCESS_ATTACH || reason == DLL_PROCESS_DETACH)
        printf("%s %s\n", reason == DLL_PROCESS_ATTACH ? "attached" : "detached", KIT_ORDER_NAME);
    return TRUE;
}

KIT_EXPORT int J5_CDECL J5_Apply(const kit_apply_ctx *ctx) {
    return kit_start(ctx) && kit_rp4(J5_SECTIONS_ABI, "order." KIT_ORDER_NAME, "1", 1, 16, write_notes, read_notes);
}
