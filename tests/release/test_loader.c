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
   trailmark writes only the other seven. "changed-3" and "changed-4" plant
   row 3 or 4 with one entry byte changed (another game build): the
   registry refuses it, J5_Apply returns 0 there and the site stays as
   planted. "twice" offers the registry a second hook on an entry it has
   hooked, with a pattern that matches what the site now holds: refused,
   site and link unchanged. "matcher" runs the registry's pattern test over
   trailmark's matching rules.

     test_loader.exe            runs every case, each in a fresh process
     test_loader.exe CASE       one case: K, registry, changed-3, changed-4,
                                twice or matcher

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

/* What each site holds before J5_Apply: the row's bytes, but for the
   changed row, whose last entry byte another game build would differ in. */
static uint8_t planted[ROWS][6];
static uint32_t changed_row = ROWS; /* ROWS: none */

static uint8_t *plant_game(void) {
    uint8_t *game = (uint8_t *)VirtualAlloc(NULL, GAME_SIZE, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    DWORD old;
    uint32_t i;
    if (game == NULL) return NULL;
    for (i = 0; i < ROWS; ++i) {
        memcpy(planted[i], rows[i].bytes, rows[i].len);
        if (i == changed_row) planted[i][rows[i].len - 1] ^= 0x01;
        memcpy(game + rows[i].rva, planted[i], rows[i].len);
    }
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
static HMODULE loader_module;

static int load_loader_module(const char *dir, uintptr_t base) {
    char path[MAX_PATH + 32];
    HMODULE module;
    uintptr_t *module_base;
    FILE **module_log;
    snprintf(path, sizeof path, "%sddraw.dll", dir);
    module = LoadLibraryA(path);
    check(module != NULL, "LoadLibraryA(%s) failed, error %lu", path, (unsigned long)GetLastError());
    if (module == NULL) return 0;
    loader_module = module;
    module_base = (uintptr_t *)data_export(module, "game_base");
    /* The module's own lines, among the test's (one C runtime for both). */
    module_log = (FILE **)data_export(module, "loader_log_file");
    if (module_log != NULL) *module_log = stdout;
    module_write = (j5_write_fn)(void (*)(void))GetProcAddress(module, "loader_write");
    check(module_base != NULL && module_write != NULL && GetProcAddress(module, "J5_RegisterSharedHook") != NULL,
          "ddraw.dll lacks game_base, loader_write or the registry");
    if (module_base == NULL) return 0;
    *module_base = base;
    return module_write != NULL;
}

/* ---- the registry's pattern test: trailmark's rules ---- */

typedef int (*expect_matches_fn)(const uint8_t *site, uint32_t len, const char *pattern);

static int run_matcher(const char *dir) {
    static const struct {
        const char *pattern;
        uint8_t bytes[5];
        uint32_t len;
        int matches;
    } cases[] = {
        {"", {0}, 0, 1},
        {"e8ef", {0xE8, 0xEF}, 2, 1},
        {"E8 EF", {0xE8, 0xEF}, 2, 1},
        {"e8-ef", {0xE8, 0xEF}, 2, 1},
        {"xe8 ef", {0xE8, 0xEF}, 2, 1},
        {"e8\xc3\xa9" "ef", {0xE8, 0xEF}, 2, 1},
        {"e?", {0x12}, 1, 1},
        {"?e", {0x12}, 1, 1},
        {"??", {0x12}, 1, 1},
        {"e8", {0xE8, 0xEF}, 2, 0},
        {"e8 e", {0xE8, 0x12}, 2, 1},
        {"e8 e", {0xE8, 0x12, 0x34}, 3, 0},
        {"e8 ef 00", {0xE8, 0xEF}, 2, 1},
        {"e8 ef e5 03 0", {0xE8, 0xEF, 0xE5, 0x03, 0x77}, 5, 1},
        {"e8 ef e5 03 00", {0xE8, 0xEF, 0xE5, 0x03, 0x01}, 5, 0},
        {"53 51 56 57 55", {0x53, 0x51, 0x56, 0x57, 0x54}, 5, 0},
    };
    expect_matches_fn matches;
    uint32_t i;
    if (!load_loader_module(dir, 0)) return 1;
    matches = (expect_matches_fn)(void (*)(void))GetProcAddress(loader_module, "loader_expect_matches");
    check(matches != NULL, "ddraw.dll exports no loader_expect_matches");
    if (matches == NULL) return 1;
    for (i = 0; i < sizeof cases / sizeof cases[0]; ++i)
        check(matches(cases[i].bytes, cases[i].len, cases[i].pattern) == cases[i].matches,
              "pattern \"%s\" over %lu byte(s): not %d", cases[i].pattern, (unsigned long)cases[i].len,
              cases[i].matches);
    return failures != 0;
}

/* A second hook on row r's entry, as a plugin built for the hooked entry
   would offer it: its pattern is what the site holds now, its link its own. */
static void offer_second_hook(const j5_def *defs, uint32_t r, const uint8_t *site) {
    j5_register_shared_hook_fn reg =
        (j5_register_shared_hook_fn)(void (*)(void))GetProcAddress(loader_module, "J5_RegisterSharedHook");
    j5_link link = {J5_LINK_ABI, 0, 0, 0};
    j5_def second = defs[r];
    uintptr_t next = defs[r].link->next;
    uint8_t before[6];
    char pattern[32];
    uint32_t i;
    for (i = 0; i < rows[r].len; ++i) snprintf(pattern + 3 * i, 4, "%02x ", (unsigned)site[i]);
    link.next = rows[r].link_start;
    second.link = &link;
    second.expect = pattern;
    second.name = "second.hook";
    memcpy(before, site, rows[r].len);
    check(reg != NULL && reg(&second) == 0, "row %lu: a second hook on the same entry was accepted", (unsigned long)r);
    check(memcmp(site, before, rows[r].len) == 0 && defs[r].link->next == next && link.next == rows[r].link_start,
          "row %lu: the refused second hook changed the site or a link", (unsigned long)r);
}

/* k: the write call that fails (0: none); registry: through ddraw.dll;
   with changed_row set, that row is planted changed. */
static int run_case(uint32_t k, int registry, int twice, const char *dir) {
    char path[MAX_PATH + 32];
    HMODULE tm;
    const j5_def *defs;
    J5_Apply_fn start;
    J5RP4_Register_fn rp4_register;
    J5GST_RegisterMetadata_fn gst_register;
    J5GST_GetMetadataIO_fn get_io;
    const gst_io_table *io;
    uint8_t *game;
    uint32_t applied = changed_row < ROWS ? changed_row : k == 0 ? ROWS : k - 1, i, n, writes;
    uint32_t written[ROWS]; /* the rows trailmark writes itself, in order */
    int result;
    unsigned apply_lines;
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

    /* The calls trailmark makes itself: the rows it writes before the
       failing one, and the failing write. */
    for (i = 0, writes = 0; i < n && written[i] < applied; ++i) ++writes;
    if (changed_row == ROWS && k != 0) ++writes;
    result = apply(start);
    check(result == (k == 0 && changed_row == ROWS), "J5_Apply returned %d", result);
    check(write_calls == writes, "write was called %lu times", (unsigned long)write_calls);
    for (i = 1; i <= write_calls && i <= n; ++i)
        check(write_rvas[i] == rows[written[i - 1]].rva && write_lens[i] == rows[written[i - 1]].len &&
                  write_names[i] != NULL && strcmp(write_names[i], rows[written[i - 1]].name) == 0,
              "write call %lu was not for %s", (unsigned long)i, rows[written[i - 1]].name);
    apply_lines = log_count;
    if (changed_row < ROWS) {
        snprintf(expected, sizeof expected, "shared hook %s: registry rejected registration", rows[changed_row].name);
        check(log_count == 1 && strcmp(log_lines[0], expected) == 0, "J5_Apply did not log \"%s\" once", expected);
    } else {
        check(log_count == 0, "J5_Apply logged %u line(s)", log_count);
    }

    for (i = 0; i < ROWS; ++i) {
        const j5_def *d = &defs[i];
        const uint8_t *site = game + rows[i].rva;
        MEMORY_BASIC_INFORMATION info;
        if (i < applied) {
            check(patched(site, d), "row %lu (%s) is not patched", (unsigned long)i, rows[i].name);
            if (d->kind == DEF_HOOK_ENTRY)
                check(trampoline_ok(d, rows[i].bytes), "row %lu: next is no trampoline", (unsigned long)i);
        } else {
            check(memcmp(site, planted[i], rows[i].len) == 0, "row %lu (%s) changed", (unsigned long)i,
                  rows[i].name);
            if (d->kind == DEF_HOOK_ENTRY)
                check(d->link->next == rows[i].link_start, "row %lu: next is 0x%lX, not its start value",
                      (unsigned long)i, (unsigned long)d->link->next);
        }
        check(VirtualQuery(site, &info, sizeof info) != 0 && info.Protect == PAGE_EXECUTE_READ,
              "row %lu: the site's page is no longer read-and-execute", (unsigned long)i);
    }

    if (registry && twice) {
        offer_second_hook(defs, 3, game + rows[3].rva);
        offer_second_hook(defs, 4, game + rows[4].rva);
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
    check(log_count == apply_lines + 1 && strcmp(log_lines[apply_lines], expected) == 0,
          "the capture did not log \"%s\" once", expected);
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
    int failed = 0, registry, twice, result;
    static const char *const registry_cases[] = {"registry", "changed-3", "changed-4", "twice", "matcher"};
    if (n == 0 || n >= sizeof self) return 2;
    strcpy(dir, self);
    slash = strrchr(dir, '\\');
    if (slash == NULL) return 2;
    slash[1] = '\0';

    if (argc > 1) {
        twice = strcmp(argv[1], "twice") == 0;
        if (strncmp(argv[1], "changed-", 8) == 0) changed_row = (uint32_t)strtoul(argv[1] + 8, NULL, 10);
        registry = twice || changed_row < ROWS || strcmp(argv[1], "registry") == 0;
        k = registry ? 0 : (uint32_t)strtoul(argv[1], NULL, 10);
        if (strcmp(argv[1], "matcher") == 0)
            result = run_matcher(dir);
        else
            result = run_case(k, registry, twice, dir);
        printf("%s case %s: %s\n", result ? "FAIL" : "PASS", argv[1],
               strcmp(argv[1], "matcher") == 0 ? "the guide's pattern test"
               : twice                          ? "a second hook on an entry the guide's registry hooked"
               : changed_row < ROWS             ? "the guide's registry and one entry byte changed"
               : registry                       ? "the guide's registry in ddraw.dll"
               : k == 0                         ? "every write succeeds"
                                                : "write fails at this call");
        fflush(stdout);
        return failures != 0;
    }
    for (k = 0; k <= ROWS; ++k) {
        snprintf(which, sizeof which, "%lu", (unsigned long)k);
        failed |= run_child(self, which);
    }
    for (k = 0; k < sizeof registry_cases / sizeof registry_cases[0]; ++k) failed |= run_child(self, registry_cases[k]);
    printf("%s: J5_Apply from loader-guide.md, cases 0 to %u and the registry's\n", failed ? "FAILED" : "passed", ROWS);
    return failed;
}
