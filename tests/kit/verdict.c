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
    10 detach hang:    its DLL_PROCESS_DETACH, at the game's exit, never returns
    11 detach exit:    its DLL_PROCESS_DETACH ends the process, with status 0
    12 pinned hang:    pins itself, so the game's FreeLibrary leaves it
                       loaded; its DLL_PROCESS_DETACH, as the process ends
                       after the exit, never returns
    13 flood:          after each restore or load, fails 300 times with 5000
                       bytes of control characters and prints 2 MiB
    14 stray pipe:     writes a record to the handle value its worker's
                       command line announces, and fails if that write
                       went anywhere
    15 writes past:    its RP4 writer writes 72 bytes past its capacity
                       and returns the capacity, a legal length
    16 writes far:     its RP4 writer writes one byte 4096 bytes past its
                       capacity, beyond the first page behind it
    17 view in check:  its RP4 reader keeps view->data, and its
                       J5_HostCheck reads it after the restore
    18 view next call: its RP4 reader keeps view->data, and reads it in its
                       next call
    19 writes before:  its RP4 writer writes 80 bytes before its buffer (in
                       the game: over its own section header and 8 bytes
                       of what comes before it)
    20 shared state:   its RP4 writer moves the process's current directory
                       up a folder and sets the x87 precision to 24 bits;
                       its reader sets flush-to-zero in MXCSR
    21 stdcall:        its RP4 writer is __stdcall, as under /Gz without
                       J5_CDECL: it pops its own arguments
    22 fastcall:       its RP4 writer is __fastcall, as under /Gr without
                       J5_CDECL: it takes dest and capacity from ECX and EDX
    23 pinned exit:    pins itself, and its DLL_PROCESS_DETACH, as the
                       process ends after the exit, ends it with status 7
    24 reads below:    its RP4 reader reads the first byte past its view
                       through an address 4 bytes further on, with a
                       negative 8-bit displacement ([reg-4]) */
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "kit_plugin.h"
#include "trailmark_host_check.h"

#ifndef KIT_VERDICT
#define KIT_VERDICT 1
#endif

KIT_EXPORT kit_manifest j5_manifest_data = {2, "kit.verdict", "kit verdict", "1.0.0", {0}};

#if KIT_VERDICT == 21
#define WRITER_CONVENTION __stdcall
#elif KIT_VERDICT == 22
#define WRITER_CONVENTION __fastcall
#else
#define WRITER_CONVENTION J5_CDECL
#endif

static uint32_t WRITER_CONVENTION write_notes(uint8_t *dest, uint32_t capacity) {
#if KIT_VERDICT == 15
    /* A record laid out longer than the capacity it was checked against:
       in the game the bytes past it land in trailmark's block unnoticed. */
    volatile uint8_t *out = dest;
    for (uint32_t i = 0; i < capacity + 72; ++i) out[i] = 'n';
    return capacity;
#elif KIT_VERDICT == 16
    ((volatile uint8_t *)dest)[capacity + 4096] = 'n';
#elif KIT_VERDICT == 19
    /* A record laid out from a base 80 bytes too low. */
    volatile uint8_t *out = dest;
    for (int i = 1; i <= 80; ++i) out[-i] = 'b';
#elif KIT_VERDICT == 20
    unsigned short single = 0x007F;
    SetCurrentDirectoryA("..");
    __asm__ volatile("fldcw %0" : : "m"(single));
#endif
    return kit_put(dest, capacity, "notes");
}

#if KIT_VERDICT == 17 || KIT_VERDICT == 18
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
#elif (KIT_VERDICT >= 10 && KIT_VERDICT <= 12) || KIT_VERDICT == 23
BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    (void)reserved;
#if KIT_VERDICT == 12 || KIT_VERDICT == 23
    HMODULE self;
    if (reason == DLL_PROCESS_ATTACH)
        GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, (LPCSTR)instance, &self);
#else
    (void)instance;
#endif
    if (reason == DLL_PROCESS_DETACH) {
#if KIT_VERDICT == 11
        ExitProcess(0);
#elif KIT_VERDICT == 23
        TerminateProcess(GetCurrentProcess(), 7);
#else
        Sleep(INFINITE);
#endif
    }
    return TRUE;
}
#endif

static void J5_CDECL read_notes(int status, const section_view *view) {
#if KIT_VERDICT == 24
    if (status == STATUS_PRESENT) {
        const uint8_t *beyond = view->data + view->length + 4;
        uint8_t byte;
        __asm__ volatile("movb -4(%1), %0" : "=q"(byte) : "r"(beyond) : "memory");
        kit_log("verdict.notes reader: the byte past the view was %u", byte);
    }
#endif
#if KIT_VERDICT == 20
    unsigned int mxcsr;
    __asm__ volatile("stmxcsr %0" : "=m"(mxcsr));
    mxcsr |= 0x8000;
    __asm__ volatile("ldmxcsr %0" : : "m"(mxcsr));
#endif
#if KIT_VERDICT == 18
    if (kept_data) kit_log("verdict.notes reader: the previous view began with %d", kept_data[0]);
#endif
#if KIT_VERDICT == 17 || KIT_VERDICT == 18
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
    /* Not a tail call: the null call's return address is this reader's. */
    kit_log("verdict.notes reader: past the crash");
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
    for (int i = 0; i < 3000; ++i) kit_rp4(J5_SECTIONS_ABI, "verdict.notes", "1", 1, 16, (section_writer)write_notes, read_notes);
    return 0;
}
#endif

KIT_EXPORT void J5_CDECL J5_HostCheck(const j5_host_check *check) {
    /* These plugins try the checks after a restore or load; a save needs
       no sample state from them. */
    if (check->abi != J5_HOST_CHECK_ABI || strcmp(check->moment, "save") == 0) return;
#if KIT_VERDICT == 1
    kept_fail = check->fail;
#elif KIT_VERDICT == 17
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
#elif KIT_VERDICT == 14
    const char *announced = strstr(GetCommandLineA(), "--worker ");
    DWORD written = 0;
    if (announced && WriteFile((HANDLE)(uintptr_t)strtoul(announced + 9, NULL, 10), "Q\n", 2, &written, NULL))
        check->fail("a record written to the announced handle reached something");
#elif KIT_VERDICT == 13
    /* Each byte of these spells as six in JSON and XML. */
    static char controls[5001];
    memset(controls, 0x01, sizeof controls - 1);
    for (int i = 0; i < 300; ++i) check->fail(controls);
    static char line[1024];
    memset(line, 'p', sizeof line - 1);
    for (int i = 0; i < 2048; ++i) puts(line);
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
    int ok = kit_rp4(J5_SECTIONS_ABI, "verdict.notes", "1", 1, 16, (section_writer)write_notes, read_notes);
#if KIT_VERDICT == 3
    HANDLE thread = CreateThread(NULL, 0, register_in_a_loop, NULL, 0, NULL);
    if (thread) CloseHandle(thread);
#endif
    return ok;
}
