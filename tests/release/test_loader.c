/* A game loader written from loader-guide.md and the release's headers
   alone: it loads the trailmark.j5p beside it, checks its exports against
   the guide's tables, plants the nine sites' expected bytes in read-and-
   execute memory that stands for the game, and calls J5_Apply with its own
   context, whose write fails at call K. Then it checks what the guide says
   is left: K 0 (no failure) gives 1 with all nine rows patched; K 1 to 9
   gives 0 with the K - 1 rows before the failing one patched, that one
   and those after it as planted (their link records unchanged), nothing
   logged; either way registration is
   open and trailmark still logs through the kept log after the context is
   gone. The case "registry" loads ddraw.dll from beside it first: the
   guide's own code (all its blocks) built as a loader module, whose
   registry then installs rows 3 and 4 through the guide's write, so
   trailmark writes only the other seven.

     test_loader.exe            runs K 0 to 9 and "registry", each in a
                                fresh process
     test_loader.exe K|registry one case

   Exit status 0 when every check passed. */
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include "trailmark_loader.h"
#include "trailmark_sections.h"

/* ---- the guide's tables (sections 3, 4.3, 6) ---- */

typedef struct row {
    const char *name;
    uint32_t kind, rva, len;
    const char *expect;
    uint8_t bytes[6]; /* what the site holds before trailmark */
    uintptr_t link_start;
} row;

#define ROWS 9
static const row rows[ROWS] = {
    {"rp4-meta.native-base", DEF_CALL, 0x11312C, 5, "e8 ef e5 03 00", {0xE8, 0xEF, 0xE5, 0x03, 0x00}, 0},
    {"rp4-meta.career-close", DEF_CALL, 0x113164, 5, "e8 67 31 03 00", {0xE8, 0x67, 0x31, 0x03, 0x00}, 0},
    {"rp4-meta.ghost-close", DEF_CALL, 0x11319E, 5, "e8 2d 31 03 00", {0xE8, 0x2D, 0x31, 0x03, 0x00}, 0},
    {"rp4-meta.restore", DEF_HOOK_ENTRY, 0x112690, 5, "53 51 56 57 55", {0x53, 0x51, 0x56, 0x57, 0x55}, 0x512690},
    {"gst-meta.native-write", DEF_HOOK_ENTRY, 0x151720, 6, "51 56 57 83 ec 0c",
     {0x51, 0x56, 0x57, 0x83, 0xEC, 0x0C}, 0x551720},
    {"gst-meta.native-capture", DEF_JMP, 0xC663F, 5, "bf b0 21 74 00", {0xBF, 0xB0, 0x21, 0x74, 0x00}, 0},
    {"gst-meta.native-size", DEF_CALL, 0xC67B1, 5, "e8 2a eb 08 00", {0xE8, 0x2A, 0xEB, 0x08, 0x00}, 0},
    {"gst-meta.native-read", DEF_CALL, 0xC67D8, 5, "e8 23 eb 08 00", {0xE8, 0x23, 0xEB, 0x08, 0x00}, 0},
    {"gst-meta.native-commit", DEF_JMP, 0xC6816, 5, "ba 01 00 00 00", {0xBA, 0x01, 0x00, 0x00, 0x00}, 0},
};
#define GAME_SIZE 0x160000u /* beyond the last site */

/* ---- checks ---- */

static int failures;

static void check(int ok, const char *format, ...) {
    va_list args;
    if (ok) return;
    ++failures;
    printf("  FAIL: ");
    va_start(args, format);
    vprintf(format, args);
    va_end(args);
    printf("\n");
}

static uint32_t le32(const uint8_t *p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

/* ---- the loader's part (guide, section 5.4) ---- */

static uintptr_t game_base;
static uint32_t fail_at;        /* the write call that fails; 0: none */
static j5_write_fn module_write; /* the loader module's write, when it is loaded */
static uint32_t write_calls;
static const char *write_names[ROWS + 1];
static uint32_t write_rvas[ROWS + 1], write_lens[ROWS + 1];
static char log_lines[8][256];
static unsigned log_count;

static void J5_CDECL loader_log(const char *format, ...) {
    char line[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    printf("  log: %s\n", line);
    if (log_count < 8) snprintf(log_lines[log_count], sizeof log_lines[0], "%s", line);
    ++log_count;
}

static int J5_CDECL loader_write(uint32_t rva, const void *bytes, uint32_t len, const char *name) {
    void *at = (void *)(game_base + rva);
    DWORD old;
    ++write_calls;
    if (write_calls <= ROWS) {
        write_names[write_calls] = name;
        write_rvas[write_calls] = rva;
        write_lens[write_calls] = len;
    }
    if (write_calls == fail_at) return 0; /* all or nothing: nothing */
    if (module_write != NULL) return module_write(rva, bytes, len, name);
    if (!VirtualProtect(at, len, PAGE_EXECUTE_READWRITE, &old)) return 0;
    memcpy(at, bytes, len);
    VirtualProtect(at, len, old, &old);
    FlushInstructionCache(GetCurrentProcess(), at, len);
    return 1;
}

static const void *data_export(HMODULE module, const char *name) {
    FARPROC found = GetProcAddress(module, name);
    const void *address;
    memcpy(&address, &found, sizeof address);
    return address;
}

static FARPROC function_export(HMODULE module, const char *name) {
    FARPROC found = GetProcAddress(module, name);
    check(found != NULL, "trailmark.j5p exports no %s", name);
    return found;
}

/* The context lives only in this call; log must outlive it. */
static int apply(J5_Apply_fn start) {
    j5_apply_ctx ctx;
    ctx.abi = J5_APPLY_ABI;
    ctx.base = game_base;
    ctx.pool = 0;
    ctx.write = loader_write;
    ctx.log = loader_log;
    return start(&ctx);
}

/* ---- a section plugin's part, to see registration and the kept log ---- */

static uint32_t J5_CDECL small_writer(uint8_t *dest, uint32_t capacity) {
    if (capacity < 1) return 0;
    dest[0] = 1;
    return 1;
}
static void J5_CDECL ignoring_rp4_reader(int status, const section_view *view) {
    (void)status;
    (void)view;
}
static uint32_t J5_CDECL overrunning_writer(uint8_t *dest, uint32_t capacity) {
    (void)dest;
    return capacity + 1;
}
static int J5_CDECL ignoring_gst_reader(int status, const section_view *view, void *native, void *tail, int commit) {
    (void)status;
    (void)view;
    (void)native;
    (void)tail;
    (void)commit;
    return 1;
}

/* ---- one case ---- */

static void check_exports(HMODULE tm, const j5_def **defs) {
    const j5_manifest *m = (const j5_manifest *)data_export(tm, "j5_manifest_data");
    const j5_def *const *table = (const j5_def *const *)data_export(tm, "j5_def_table");
    const uint32_t *count = (const uint32_t *)data_export(tm, "j5_def_count");
    uint32_t i;
    *defs = NULL;
    check(m != NULL && table != NULL && count != NULL, "a data export is missing");
    if (m == NULL || table == NULL || count == NULL) return;
    check(m->word0 == J5_MANIFEST_WORD0 && m->word4 == J5_MANIFEST_WORD4 && m->word6 == J5_MANIFEST_WORD6 &&
              strcmp(m->word5, J5_MANIFEST_WORD5) == 0,
          "the manifest's unnamed words are not 2, 89, \"%s\", 0x1000", J5_MANIFEST_WORD5);
    check(strcmp(m->id, "trailmark") == 0 && m->name == m->id && m->version[0] != '\0' &&
              strcmp(m->description, "Shared per-patch metadata sections in RP4 and GST files") == 0,
          "the manifest's id, name, version or description differs from the guide");
    for (i = 0; i < 8; ++i) check(m->words7_14[i] == 0, "manifest word %u is not 0", (unsigned)(7 + i));
    check(*count == ROWS, "j5_def_count is %lu", (unsigned long)*count);
    *defs = *table;
    for (i = 0; i < ROWS; ++i) {
        const j5_def *d = &(*defs)[i];
        const row *r = &rows[i];
        check(d->kind == r->kind && d->rva == r->rva && d->len == r->len && d->reserved == 0 &&
                  d->name != NULL && strcmp(d->name, r->name) == 0 && d->expect != NULL &&
                  strcmp(d->expect, r->expect) == 0 && d->target != NULL,
              "row %u is not the guide's %s", (unsigned)i, r->name);
        if (r->kind == DEF_HOOK_ENTRY) {
            check(d->link != NULL && d->link->abi == J5_LINK_ABI && d->link->next == r->link_start &&
                      d->link->spare == 0 && d->link->reserved == 0,
                  "row %u: the link record is not abi 1, next 0x%lX, 0, 0", (unsigned)i,
                  (unsigned long)r->link_start);
        } else {
            check(d->link == NULL, "row %u: the word at offset 20 is not 0", (unsigned)i);
        }
    }
}

static uint8_t *plant_game(void) {
    uint8_t *game = (uint8_t *)VirtualAlloc(NULL, GAME_SIZE, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    DWORD old;
    uint32_t i;
    if (game == NULL) return NULL;
    for (i = 0; i < ROWS; ++i) memcpy(game + rows[i].rva, rows[i].bytes, rows[i].len);
    /* The game's code is read-and-execute; write must cope. */
    if (!VirtualProtect(game, GAME_SIZE, PAGE_EXECUTE_READ, &old)) return NULL;
    return game;
}

/* The site leads to the record's target as its kind says. */
static int patched(const uint8_t *site, const j5_def *d) {
    uint8_t opcode = d->kind == DEF_CALL ? 0xE8 : 0xE9;
    uint32_t i;
    if (site[0] != opcode || le32(site + 1) != (uint32_t)((uintptr_t)d->target - ((uintptr_t)site + 5))) return 0;
    for (i = 5; i < d->len; ++i)
        if (site[i] != 0x90) return 0;
    return 1;
}

/* next is a trampoline: the displaced bytes, then a JMP behind them. */
static int trampoline_ok(const j5_def *d, const uint8_t *original) {
    const uint8_t *t = (const uint8_t *)d->link->next;
    MEMORY_BASIC_INFORMATION info;
    uintptr_t back = game_base + d->rva + d->len;
    if (VirtualQuery(t, &info, sizeof info) == 0 || !(info.Protect & (PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE)))
        return 0;
    return memcmp(t, original, d->len) == 0 && t[d->len] == 0xE9 &&
           le32(t + d->len + 1) == (uint32_t)(back - ((uintptr_t)t + d->len + 5));
}

/* The guide's code as the loader module ddraw.dll: its write, and its
   game_base pointed at the planted game. */
static int load_loader_module(const char *dir, uintptr_t base) {
    char path[MAX_PATH + 32];
    HMODULE module;
    uintptr_t *module_base;
    snprintf(path, sizeof path, "%sddraw.dll", dir);
    module = LoadLibraryA(path);
    check(module != NULL, "LoadLibraryA(%s) failed, error %lu", path, (unsigned long)GetLastError());
    if (module == NULL) return 0;
    module_base = (uintptr_t *)data_export(module, "game_base");
    module_write = (j5_write_fn)(void (*)(void))GetProcAddress(module, "loader_write");
    check(module_base != NULL && module_write != NULL && GetProcAddress(module, "J5_RegisterSharedHook") != NULL,
          "ddraw.dll lacks game_base, loader_write or the registry");
    if (module_base == NULL) return 0;
    *module_base = base;
    return module_write != NULL;
}

/* k: the write call that fails (0: none); registry: through ddraw.dll. */
static int run_case(uint32_t k, int registry, const char *dir) {
    char path[MAX_PATH + 32];
    HMODULE tm;
    const j5_def *defs;
    J5_Apply_fn start;
    J5RP4_Register_fn rp4_register;
    J5GST_RegisterMetadata_fn gst_register;
    J5GST_GetMetadataIO_fn get_io;
    const gst_io_table *io;
    uint8_t *game;
    uint32_t applied = k == 0 ? ROWS : k - 1, i, n;
    uint32_t written[ROWS]; /* the rows trailmark writes itself, in order */
    int result;
    char expected[128];

    fail_at = k;
    snprintf(path, sizeof path, "%strailmark.j5p", dir);
    tm = LoadLibraryA(path);
    check(tm != NULL, "LoadLibraryA(%s) failed, error %lu", path, (unsigned long)GetLastError());
    if (tm == NULL) return 1;
    start = (J5_Apply_fn)(void (*)(void))function_export(tm, "J5_Apply");
    rp4_register = (J5RP4_Register_fn)(void (*)(void))function_export(tm, "J5RP4_Register");
    gst_register = (J5GST_RegisterMetadata_fn)(void (*)(void))function_export(tm, "J5GST_RegisterMetadata");
    get_io = (J5GST_GetMetadataIO_fn)(void (*)(void))function_export(tm, "J5GST_GetMetadataIO");
    function_export(tm, "J5_GetDiagnostics");
    check_exports(tm, &defs);
    if (failures || defs == NULL) return 1;

    check(rp4_register(J5_SECTIONS_ABI, "trial.early", "1", 1, 8, small_writer, ignoring_rp4_reader) == 0,
          "a registration before J5_Apply was accepted");
    game = plant_game();
    check(game != NULL, "cannot set up the game's memory, error %lu", (unsigned long)GetLastError());
    if (game == NULL) return 1;
    game_base = (uintptr_t)game;
    if (registry && !load_loader_module(dir, game_base)) return 1;
    for (i = 0, n = 0; i < ROWS; ++i)
        if (!registry || rows[i].kind != DEF_HOOK_ENTRY) written[n++] = i;

    result = apply(start);
    check(result == (k == 0), "J5_Apply returned %d", result);
    check(write_calls == (k == 0 ? n : k), "write was called %lu times", (unsigned long)write_calls);
    for (i = 1; i <= write_calls && i <= n; ++i)
        check(write_rvas[i] == rows[written[i - 1]].rva && write_lens[i] == rows[written[i - 1]].len &&
                  write_names[i] != NULL && strcmp(write_names[i], rows[written[i - 1]].name) == 0,
              "write call %lu was not for %s", (unsigned long)i, rows[written[i - 1]].name);
    check(log_count == 0, "J5_Apply logged %u line(s)", log_count);

    for (i = 0; i < ROWS; ++i) {
        const j5_def *d = &defs[i];
        const uint8_t *site = game + rows[i].rva;
        MEMORY_BASIC_INFORMATION info;
        if (i < applied) {
            check(patched(site, d), "row %lu (%s) is not patched", (unsigned long)i, rows[i].name);
            if (d->kind == DEF_HOOK_ENTRY)
                check(trampoline_ok(d, rows[i].bytes), "row %lu: next is no trampoline", (unsigned long)i);
        } else {
            check(memcmp(site, rows[i].bytes, rows[i].len) == 0, "row %lu (%s) changed", (unsigned long)i,
                  rows[i].name);
            if (d->kind == DEF_HOOK_ENTRY)
                check(d->link->next == rows[i].link_start, "row %lu: next is 0x%lX, not its start value",
                      (unsigned long)i, (unsigned long)d->link->next);
        }
        check(VirtualQuery(site, &info, sizeof info) != 0 && info.Protect == PAGE_EXECUTE_READ,
              "row %lu: the site's page is no longer read-and-execute", (unsigned long)i);
    }

    /* Registration is open, whatever J5_Apply returned. */
    check(rp4_register(J5_SECTIONS_ABI, "trial.notes", "1", 1, 8, small_writer, ignoring_rp4_reader) == 1,
          "a registration after J5_Apply was refused");
    check(gst_register(J5_SECTIONS_ABI, "trial.overrun", "1", 1, 8, overrunning_writer, ignoring_gst_reader) == 1,
          "a GST registration after J5_Apply was refused");

    /* The kept log, with the context long gone: one line, no newline, no
       plugin name. */
    io = get_io(J5_SECTIONS_ABI);
    check(io != NULL, "no GST IO table");
    if (io != NULL) io->capture();
    snprintf(expected, sizeof expected, "RP4 writer %s exceeded its section capacity", "trial.overrun");
    check(log_count == 1 && strcmp(log_lines[0], expected) == 0, "the capture did not log \"%s\" once", expected);
    return failures != 0;
}

/* ---- all cases, each in a process of its own ---- */

static int run_child(const char *self, const char *which) {
    char command[MAX_PATH + 64];
    STARTUPINFOA start;
    PROCESS_INFORMATION child;
    DWORD status = 1;
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE), err = GetStdHandle(STD_ERROR_HANDLE);
    SetHandleInformation(out, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    SetHandleInformation(err, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    memset(&start, 0, sizeof start);
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    start.hStdOutput = out;
    start.hStdError = err;
    snprintf(command, sizeof command, "\"%s\" %s", self, which);
    fflush(stdout);
    if (!CreateProcessA(self, command, NULL, NULL, TRUE, 0, NULL, NULL, &start, &child)) {
        printf("  FAIL: cannot start case %s, error %lu\n", which, (unsigned long)GetLastError());
        return 1;
    }
    WaitForSingleObject(child.hProcess, INFINITE);
    GetExitCodeProcess(child.hProcess, &status);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    return status != 0;
}

int main(int argc, char **argv) {
    char self[MAX_PATH];
    char dir[MAX_PATH];
    char *slash;
    DWORD n = GetModuleFileNameA(NULL, self, sizeof self);
    char which[16];
    uint32_t k;
    int failed = 0, registry;
    if (n == 0 || n >= sizeof self) return 2;
    strcpy(dir, self);
    slash = strrchr(dir, '\\');
    if (slash == NULL) return 2;
    slash[1] = '\0';

    if (argc > 1) {
        registry = strcmp(argv[1], "registry") == 0;
        k = registry ? 0 : (uint32_t)strtoul(argv[1], NULL, 10);
        printf("%s case %s: %s\n", run_case(k, registry, dir) ? "FAIL" : "PASS", argv[1],
               registry ? "the guide's registry in ddraw.dll"
                        : k == 0 ? "every write succeeds" : "write fails at this call");
        fflush(stdout);
        return failures != 0;
    }
    for (k = 0; k <= ROWS; ++k) {
        snprintf(which, sizeof which, "%lu", (unsigned long)k);
        failed |= run_child(self, which);
    }
    failed |= run_child(self, "registry");
    printf("%s: J5_Apply from loader-guide.md, cases 0 to %u and registry\n", failed ? "FAILED" : "passed", ROWS);
    return failed;
}
