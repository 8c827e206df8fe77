/* Plugins the game breaks on, one fault per build (KIT_FAULT_*), each of
   which trailmark-host must fail with its reason. Apart from its fault,
   each is a sound plugin with one RP4 section.
     DLLMAIN        registers in DllMain, before trailmark's J5_Apply
     NO_MANIFEST    exports no j5_manifest_data
     DEF_TABLE      j5_def_count 2 with a null j5_def_table
     NOTHING        registers no section
     MISSING_IMPORT imports kit_absent.dll, which is not installed beside it
     WATCHER        replaces trailmark's watcher in J5_Apply, then overflows
     WATCHER_LATE   replaces it from its writer, then overflows */
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "kit_plugin.h"

#ifndef KIT_FAULT_NO_MANIFEST
KIT_EXPORT kit_manifest j5_manifest_data = {2, "kit.fault", "kit fault", "1.0.0", {0}};
#endif
#ifdef KIT_FAULT_DEF_TABLE /* and KIT_OWN_PATCH_TABLE */
KIT_EXPORT const void *const j5_def_table = NULL;
KIT_EXPORT const uint32_t j5_def_count = 2;
#endif

#ifdef KIT_FAULT_MISSING_IMPORT
__declspec(dllimport) int kit_absent_answer(void);
#endif

#if defined(KIT_FAULT_WATCHER) || defined(KIT_FAULT_WATCHER_LATE)
#define KIT_OVERFLOW 1
static void J5_CDECL own_watcher(const j5_event *event) { (void)event; }
static void replace_watcher(void) {
    J5_GetDiagnostics_fn get =
        (J5_GetDiagnostics_fn)(void (*)(void))GetProcAddress(GetModuleHandleA("trailmark.j5p"), "J5_GetDiagnostics");
    if (get && get(J5_DIAGNOSTICS_ABI)) get(J5_DIAGNOSTICS_ABI)->watch(own_watcher);
}
#endif

static uint32_t J5_CDECL write_notes(uint8_t *dest, uint32_t capacity) {
#ifdef KIT_FAULT_WATCHER_LATE
    replace_watcher();
#endif
#ifdef KIT_OVERFLOW
    kit_put(dest, capacity, "fault notes");
    return capacity + 1;
#else
    return kit_put(dest, capacity, "fault notes");
#endif
}
static void J5_CDECL read_notes(int status, const section_view *view) { kit_log_view("fault.notes", status, view); }

static int register_notes(void) { return kit_rp4(J5_SECTIONS_ABI, "fault.notes", "1", 1, 16, write_notes, read_notes); }

#ifdef KIT_FAULT_DLLMAIN
BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    (void)instance, (void)reserved;
    if (reason == DLL_PROCESS_ATTACH && kit_find_trailmark()) register_notes();
    return TRUE;
}
#endif

KIT_EXPORT int J5_CDECL J5_Apply(const kit_apply_ctx *ctx) {
    if (!kit_start(ctx)) return 0;
#ifdef KIT_FAULT_MISSING_IMPORT
    if (kit_absent_answer() != 42) return 0;
#endif
#ifdef KIT_FAULT_WATCHER
    replace_watcher();
#endif
#if defined(KIT_FAULT_NOTHING)
    (void)register_notes; /* forgotten */
    return 1;
#elif defined(KIT_FAULT_DLLMAIN)
    return 1; /* registered (and was refused) while it loaded */
#else
    return register_notes();
#endif
}
