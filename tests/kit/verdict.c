/* Plugins that try trailmark-host's verdict and report, one way a build
   (KIT_VERDICT): the kit must reach its verdict, give the right one, and
   say what happened where it happened.
     1 late fail:      keeps J5_HostCheck's fail and calls it from a reader
                       after the check returned
     2 thread fail:    its J5_HostCheck calls fail from a second thread, at
                       the same time as from its own
     3 thread register: a thread of its own registers in a loop while the
                       scenarios run
     4 crt crash:      its RP4 reader hands printf a bad pointer, which
                       faults inside the C runtime holding the stdout lock
     5 null call:      its RP4 reader logs, then calls through a null pointer
     6 dllmain crash:  its DllMain reads through a null pointer
     7 not exported:   its RP4 reader calls an import its DLL (kit_partial.dll,
                       installed in a build without it) does not export
     8 last words:     its RP4 reader logs, then never returns
     9 report:         its J5_HostCheck prints to stdout and stderr in each
                       scenario; in rp4-roundtrip it fails with a message
                       that would forge report lines and clear the
                       terminal, in gst-roundtrip with a 1 MiB message
    10 writes past:    its RP4 writer writes 72 bytes past its capacity
                       and returns the capacity, a legal length
    11 writes far:     its RP4 writer writes one byte 4096 bytes past its
                       capacity, beyond the first page behind it
    12 view in check:  its RP4 reader keeps view->data, and its
                       J5_HostCheck reads it after the restore
    13 view next call: its RP4 reader keeps view->data, and reads it in its
                       next call */
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include "kit_plugin.h"
#include "trailmark_host_check.h"

#ifndef KIT_VERDICT
#define KIT_VERDICT 1
#endif

KIT_EXPORT kit_manifest j5_manifest_data = {2, "kit.verdict", "kit verdict", "1.0.0", {0}};

static uint32_t J5_CDECL write_notes(uint8_t *dest, uint32_t capacity) {
#if KIT_VERDICT == 10
    /* A record laid out longer than the capacity it was checked against:
       in the game the bytes past it land in trailmark's block unnoticed. */
    volatile uint8_t *out = dest;
    for (uint32_t i = 0; i < capacity + 72; ++i) out[i] = 'n';
    return capacity;
#elif KIT_VERDICT == 11
    ((volatile uint8_t *)dest)[capacity + 4096] = 'n';
#endif
    return kit_put(dest, capacity, "notes");
}

#if KIT_VERDICT == 12 || KIT_VERDICT == 13
/* The view's bytes, kept past the reader call instead of copied. */
static const uint8_t *volatile kept_data;
#endif

#if KIT_VERDICT == 1
static void(J5_CDECL *kept_fail)(const char *message);
#elif KIT_VERDICT == 6
BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    const int *volatile nothing = 0;
    (void)instance, (void)reserved;
    return reason != DLL_PROCESS_ATTACH || *nothing == 0;
}
#elif KIT_VERDICT == 7
__declspec(dllimport) int kit_partial_dropped(void);
#endif

static void J5_CDECL read_notes(int status, const section_view *view) {
#if KIT_VERDICT == 13
    if (kept_data) kit_log("verdict.notes reader: the previous view began with %d", kept_data[0]);
#endif
#if KIT_VERDICT == 12 || KIT_VERDICT == 13
    if (status == STATUS_PRESENT) kept_data = view->data;
#endif
    kit_log_view("verdict.notes", status, view);
#if KIT_VERDICT == 1
    if (kept_fail) {
        kept_fail("verdict.notes: reported from the reader, after the check");
        kept_fail = 0;
    }
#elif KIT_VERDICT == 4
    printf("verdict.notes reader: %s\n", (const char *)(uintptr_t)0x10);
#elif KIT_VERDICT == 5
    void (*volatile nothing)(void) = 0;
    kit_log("verdict.notes reader: last words before the crash");
    nothing();
    kit_log("verdict.notes reader: not reached"); /* the call is not a tail call: it leaves its return address */
#elif KIT_VERDICT == 7
    if (status == STATUS_PRESENT) kit_partial_dropped();
#elif KIT_VERDICT == 8
    kit_log("verdict.notes reader: last words before the hang");
    for (;;) Sleep(1000);
#endif
}

#if KIT_VERDICT == 2
enum { FAILS_EACH = 50 };
static DWORD WINAPI fail_too(void *check) {
    for (int i = 0; i < FAILS_EACH; ++i) ((const j5_host_check *)check)->fail("from the second thread");
    return 0;
}
#endif

#if KIT_VERDICT == 3
static DWORD WINAPI register_in_a_loop(void *unused) {
    (void)unused;
    for (int i = 0; i < 3000; ++i) kit_rp4(J5_SECTIONS_ABI, "verdict.notes", "1", 1, 16, write_notes, read_notes);
    return 0;
}
#endif

KIT_EXPORT void J5_CDECL J5_HostCheck(const j5_host_check *check) {
    /* These plugins try the checks after a restore or load; a save needs
       no sample state from them. */
    if (check->abi != J5_HOST_CHECK_ABI || strcmp(check->moment, "save") == 0) return;
#if KIT_VERDICT == 1
    kept_fail = check->fail;
#elif KIT_VERDICT == 12
    if (kept_data) kit_log("verdict.notes check: the view began with %d", kept_data[0]);
#elif KIT_VERDICT == 9
    printf("printed in %s, %s\n", check->scenario, check->moment);
    fprintf(stderr, "errors in %s, %s\n", check->scenario, check->moment);
    if (strcmp(check->scenario, "rp4-roundtrip") == 0)
        check->fail("forged\nPASS rp4-roundtrip (0.001 s)\n\n5 scenario(s) passed, 0 failed\x1b[2J");
    if (strcmp(check->scenario, "gst-roundtrip") == 0) {
        static char big[1 << 20];
        memset(big, 'x', sizeof big - 1);
        check->fail(big);
    }
#elif KIT_VERDICT == 2
    if (strcmp(check->scenario, "rp4-roundtrip") != 0 || strcmp(check->moment, "restore") != 0) return;
    HANDLE thread = CreateThread(NULL, 0, fail_too, (void *)check, 0, NULL);
    for (int i = 0; i < FAILS_EACH; ++i) check->fail("from the check's thread");
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
#endif
}

KIT_EXPORT int J5_CDECL J5_Apply(const kit_apply_ctx *ctx) {
    if (!kit_start(ctx)) return 0;
    int ok = kit_rp4(J5_SECTIONS_ABI, "verdict.notes", "1", 1, 16, write_notes, read_notes);
#if KIT_VERDICT == 3
    HANDLE thread = CreateThread(NULL, 0, register_in_a_loop, NULL, 0, NULL);
    if (thread) CloseHandle(thread);
#endif
    return ok;
}
