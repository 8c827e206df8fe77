/* example_sections: a section plugin. It keeps data of its own in the
   game's RP4 and GST files through trailmark's section service.

   It is a loader plugin like trailmark.j5p: the loader reads its manifest
   and its empty patch table and calls its J5_Apply after trailmark's, and
   only from trailmark's J5_Apply on does trailmark accept registrations.
   So nothing happens in DllMain: J5_Apply registers one RP4 and one GST
   section, and when trailmark is missing or not applied yet it says why in
   the loader's log and returns 0. example_sections_report() prints what
   the readers last received, and J5_HostCheck, which only trailmark-host
   calls, checks it against what the writers saved. The guide,
   section-plugin-guide.md, explains every rule used here. */
#include <stdio.h>
#include <string.h>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#define EXAMPLE_EXPORT __declspec(dllexport)
#define TRAILMARK_MODULE "trailmark.j5p"
#else
/* trailmark's own Linux tests build this file against their kernel32
   stand-in, which their build includes first and which finds loaded
   objects by file name; a plugin is a Windows DLL and never comes here. */
#define EXAMPLE_EXPORT __attribute__((visibility("default")))
#define TRAILMARK_MODULE "trailmark.so"
#endif

#include "trailmark_bytes.h"
#include "trailmark_host_check.h"
#include "trailmark_loader.h"
#include "trailmark_sections.h"

/* What the loader reads: who we are, and that we patch nothing. */
EXAMPLE_EXPORT j5_manifest j5_manifest_data =
    J5_MANIFEST("example_sections", "example_sections", "1.0.0", "Example notes in RP4 and GST files");
EXAMPLE_EXPORT const struct j5_def *const j5_def_table = NULL;
EXAMPLE_EXPORT const uint32_t j5_def_count = 0;

/* Our format codes: change them when the layout of the bytes changes, and
   keep reading the old ones. */
#define NOTES_FORMAT 1u
#define STATE_FORMAT 2u
#define NOTES_CAPACITY 64u
#define STATE_SIZE 8u

/* What the readers kept. The views they get die with the call, so
   everything is copied into these. */
struct kept {
    int status;      /* last status received; 2 = never called */
    char version[32];
    uint32_t format;
    uint32_t length; /* bytes in the file */
    uint8_t data[NOTES_CAPACITY];
};

static struct kept kept_notes = {2, "", 0, 0, {0}};
static struct kept kept_state = {2, "", 0, 0, {0}};
static uint32_t saves;
/* The player's own words, saved after the counter in the note: empty for
   a new player, restored by the RP4 reader, gone in a new career. The
   note's prefix and the longest counter (10 digits) leave this much. */
#define NOTE_PREFIX "saved by example_sections, save "
#define PLAYER_TEXT_MAX (NOTES_CAPACITY - (sizeof NOTE_PREFIX - 1) - 10 - 2)
static char player_text[PLAYER_TEXT_MAX + 1];
/* What the writers last wrote in this process (length 0: nothing yet),
   for J5_HostCheck. */
static struct kept wrote_notes, wrote_state;

static void wrote(struct kept *k, uint32_t format, const uint8_t *data, uint32_t length) {
    k->format = format;
    k->length = length;
    memcpy(k->data, data, length);
}

/* The save counter as the GST reader last decoded it. */
static uint32_t state_saves;

static void keep(struct kept *k, int status, const section_view *view) {
    k->status = status;
    k->format = 0;
    k->length = 0;
    k->version[0] = '\0';
    if (status != STATUS_PRESENT) return;
    /* Sections written by another version of this plugin can be longer
       than what this one knows: copy only what fits. */
    strncpy(k->version, view->version, sizeof k->version - 1);
    k->version[sizeof k->version - 1] = '\0';
    k->format = view->format;
    k->length = view->length;
    memcpy(k->data, view->data, view->length < sizeof k->data ? view->length : sizeof k->data);
}

/* RP4: a short text note, rewritten on every save. */
static uint32_t J5_CDECL write_notes(uint8_t *dest, uint32_t capacity) {
    char note[NOTES_CAPACITY];
    int n;
    saves += 1;
    if (player_text[0] != '\0')
        n = snprintf(note, sizeof note, NOTE_PREFIX "%lu: %s", (unsigned long)saves, player_text);
    else
        n = snprintf(note, sizeof note, NOTE_PREFIX "%lu", (unsigned long)saves);
    if (n <= 0) return 0; /* 0: no section in this file */
    if ((uint32_t)n > capacity) n = (int)capacity;
    memcpy(dest, note, (size_t)n);
    wrote(&wrote_notes, NOTES_FORMAT, dest, (uint32_t)n);
    return (uint32_t)n;
}

/* The player's words in a note: what follows ": " after the counter. */
static void read_player_text(const uint8_t *data, uint32_t length) {
    uint32_t at = sizeof NOTE_PREFIX - 1, n;
    player_text[0] = '\0';
    if (length < at || memcmp(data, NOTE_PREFIX, at) != 0) return;
    while (at < length && data[at] >= '0' && data[at] <= '9') ++at;
    if (at + 2 > length || data[at] != ':' || data[at + 1] != ' ') return;
    n = length - at - 2 < PLAYER_TEXT_MAX ? length - at - 2 : (uint32_t)PLAYER_TEXT_MAX;
    memcpy(player_text, data + at + 2, n);
    player_text[n] = '\0';
}

static void J5_CDECL read_notes(int status, const section_view *view) {
    /* STATUS_INVALID: the file's block was damaged; treat as no data. No
       section, or no usable one: this is a new career, and nothing of the
       previous one's may stay. */
    keep(&kept_notes, status, view);
    if (status == STATUS_PRESENT)
        read_player_text(view->data, view->length);
    else
        player_text[0] = '\0';
}

/* GST: "EXG1" and the save counter, through trailmark_bytes.h: little-endian
   whatever the machine, and a write that does not fit makes j5_written()
   return 0 (no section) instead of overflowing. */
static uint32_t J5_CDECL write_state(uint8_t *dest, uint32_t capacity) {
    j5_byte_writer w = j5_writer(dest, capacity);
    j5_put_bytes(&w, "EXG1", 4);
    j5_put_u32(&w, saves);
    if (j5_written(&w) == 0) return 0;
    wrote(&wrote_state, STATE_FORMAT, dest, j5_written(&w));
    return j5_written(&w);
}

static int J5_CDECL read_state(int status, const section_view *view, void *native, void *tail, int commit) {
    (void)native;
    (void)tail;
    if (commit == 0) {
        /* The file is being examined and may still be refused: keep
           nothing yet. Returning 0 here would refuse the whole load, so it
           is only for data without which the game must not load the file;
           unknown formats are simply ignored. */
        return 1;
    }
    /* The load is taken: the same section again, now for keeps. A format
       this build does not know, or bytes that are not what it writes, count
       as no section: the reader never trusts the length it is given. */
    if (status == STATUS_PRESENT) {
        j5_byte_reader r = j5_reader(view->data, view->length);
        char magic[4];
        j5_get_bytes(&r, magic, sizeof magic);
        uint32_t counter = j5_get_u32(&r);
        if (view->format != STATE_FORMAT || r.failed || memcmp(magic, "EXG1", 4) != 0) status = STATUS_ABSENT;
        else state_saves = counter;
    }
    keep(&kept_state, status, view);
    return 1;
}

/* The player's words that trailmark-host's shape and seed stand for, the
   same in every process: none, a typical line, the longest the note
   holds, or letters drawn from the seed. */
static void sample_text(const char *shape, uint32_t seed, char *out) {
    uint32_t n = 0, length;
    if (strcmp(shape, "typical") == 0) {
        strcpy(out, "meet at the harbour");
        return;
    }
    length = strcmp(shape, "largest") == 0 ? (uint32_t)PLAYER_TEXT_MAX
             : strcmp(shape, "random") == 0 ? seed % (PLAYER_TEXT_MAX + 1)
                                             : 0; /* "empty", and shapes of later builds */
    for (; n < length; ++n) {
        seed = seed * 1103515245u + 12345u;
        out[n] = (char)('a' + (seed >> 16) % 26);
    }
    out[n] = '\0';
}

/* Is what the reader kept what the writer saved? In a file saved by
   another process (trailmark-host's upgrade restores in a fresh one, where
   our writers have not run) we know only the shape of our data: it begins
   with `head`. */
static void check_kept(const j5_host_check *check, const char *section, const struct kept *k,
                       const struct kept *w, const char *head, int file_has_data) {
    char message[160];
    if (!file_has_data) {
        if (k->status == STATUS_PRESENT) {
            snprintf(message, sizeof message, "%s: kept %lu byte(s) from a file without our data", section,
                     (unsigned long)k->length);
            check->fail(message);
        }
        return;
    }
    if (k->status != STATUS_PRESENT) {
        snprintf(message, sizeof message, "%s: kept nothing from a file that holds our data", section);
        check->fail(message);
    } else if (check->writers_ran && (k->format != w->format || k->length != w->length ||
                                  memcmp(k->data, w->data, w->length) != 0)) {
        snprintf(message, sizeof message, "%s: kept format %lu, %lu byte(s), not the %lu byte(s) of format %lu saved",
                 section, (unsigned long)k->format, (unsigned long)k->length, (unsigned long)w->length,
                 (unsigned long)w->format);
        check->fail(message);
    } else if (k->length < strlen(head) || memcmp(k->data, head, strlen(head)) != 0) {
        snprintf(message, sizeof message, "%s: kept %lu byte(s) that do not begin with \"%s\"", section,
                 (unsigned long)k->length, head);
        check->fail(message);
    }
}

/* Called by trailmark-host (never by the game) before each save and after
   each RP4 restore and each GST load's commit: each fail call fails the
   scenario. In its no-block and damaged scenarios the files carry no
   usable data of ours. */
EXAMPLE_EXPORT void J5_CDECL J5_HostCheck(const j5_host_check *check) {
    int file_has_data, shapes;
    char sample[PLAYER_TEXT_MAX + 1];
    if (check == NULL || check->abi != J5_HOST_CHECK_ABI) return;
    shapes = J5_HOST_CHECK_HAS(check, fresh);
    if (strcmp(check->moment, "save") == 0) {
        /* The counter must be ours: the kit's count of saves in this
           process is at least as high (it counts GST captures too). */
        if (saves >= check->save) check->fail("example: the save counter ran ahead of the saves");
        /* The player's words as the shape asks, before an RP4 save. */
        if (shapes && strcmp(check->file, "rp4") == 0) sample_text(check->shape, check->seed, player_text);
        return;
    }
    /* Whether the file gave our readers anything: told by a kit that
       knows, else the scenarios whose files carry no usable data. */
    file_has_data = shapes ? !check->fresh
                           : strcmp(check->scenario, "no-block") != 0 && strcmp(check->scenario, "damaged") != 0;
    if (strcmp(check->moment, "restore") == 0) {
        check_kept(check, "example.notes", &kept_notes, &wrote_notes, NOTE_PREFIX, file_has_data);
        /* The player's words: none in a new career; else the sample that
           the file's shape and seed stand for, which any process makes
           alike (upgrade's and downgrade's other one too). */
        if (shapes && check->fresh && player_text[0] != '\0')
            check->fail("example.notes: the player's words of the previous career stayed in a new one");
        if (shapes && !check->fresh && check->shape[0] != '\0') {
            sample_text(check->shape, check->seed, sample);
            if (strcmp(sample, player_text) != 0) check->fail("example.notes: the reader restored other words than were saved");
        }
    }
    else if (strcmp(check->moment, "load") == 0)
        check_kept(check, "example.state", &kept_state, &wrote_state, "EXG1", file_has_data);
}

/* The loader's log, once J5_Apply has run; hosts that call
   example_sections_init() themselves get no messages. */
static j5_log_fn loader_log;

#define SAY(...)                                                        \
    do {                                                                \
        if (loader_log != NULL) loader_log("example_sections: " __VA_ARGS__); \
    } while (0)

/* GetProcAddress's generic pointer, as the generic function type that C
   lets us convert to the export's real type. */
typedef void (*any_function)(void);
static any_function find_export(HMODULE module, const char *name) {
    return (any_function)GetProcAddress(module, name);
}

/* Says why trailmark refused a registration, right after the call: the
   reason is that of the latest registration. Returns the reason. */
static uint32_t say_refused(HMODULE trailmark, const char *kind, const char *name) {
    J5_GetDiagnostics_fn get = (J5_GetDiagnostics_fn)find_export(trailmark, "J5_GetDiagnostics");
    const j5_diagnostics *diagnostics = get != NULL ? get(J5_DIAGNOSTICS_ABI) : NULL;
    uint32_t reason;
    if (diagnostics == NULL) {
        SAY("%s section %s refused (this " TRAILMARK_MODULE " gives no reason)", kind, name);
        return J5_REFUSED_NONE;
    }
    reason = diagnostics->last_refusal();
    SAY("%s section %s refused: %s", kind, name, diagnostics->refusal_text(reason));
    if (reason == J5_REFUSED_NOT_APPLIED)
        SAY("trailmark is not applied yet: the loader must apply " TRAILMARK_MODULE " before this plugin");
    return reason;
}

/* Registers both sections; 1 when both were registered. Called by
   J5_Apply; hosts that load this plugin without a loader may call it
   themselves once trailmark is applied. A name once taken stays taken, so
   a second call reports 0. */
EXAMPLE_EXPORT int J5_CDECL example_sections_init(void) {
    HMODULE trailmark = GetModuleHandleA(TRAILMARK_MODULE);
    J5RP4_Register_fn register_rp4;
    J5GST_RegisterMetadata_fn register_gst;
    int ok = 1;
    if (trailmark == NULL) {
        SAY(TRAILMARK_MODULE " is not loaded: install it with the game's other plugins");
        return 0;
    }
    register_rp4 = (J5RP4_Register_fn)find_export(trailmark, "J5RP4_Register");
    register_gst = (J5GST_RegisterMetadata_fn)find_export(trailmark, "J5GST_RegisterMetadata");
    if (register_rp4 == NULL || register_gst == NULL) {
        SAY(TRAILMARK_MODULE " has no registration exports");
        return 0;
    }

    /* Names: 1-31 bytes of a-z 0-9 - . _, unique per file kind. */
    if (!register_rp4(J5_SECTIONS_ABI, "example.notes", "1.0", NOTES_FORMAT, NOTES_CAPACITY, write_notes,
                      read_notes)) {
        /* Not applied yet: the GST registration would be refused alike. */
        if (say_refused(trailmark, "RP4", "example.notes") == J5_REFUSED_NOT_APPLIED) return 0;
        ok = 0;
    }
    if (!register_gst(J5_SECTIONS_ABI, "example.state", "1.0", STATE_FORMAT, STATE_SIZE, write_state,
                      read_state)) {
        say_refused(trailmark, "GST", "example.state");
        ok = 0;
    }
    if (ok) SAY("registered RP4 section example.notes and GST section example.state");
    return ok;
}

/* The loader's start call, after trailmark's J5_Apply: 1 when both
   sections are registered, 0 (the loader's failure value) otherwise. */
EXAMPLE_EXPORT int J5_CDECL J5_Apply(const j5_apply_ctx *ctx) {
    if (ctx == NULL || ctx->abi != J5_APPLY_ABI || ctx->log == NULL) return 0;
    loader_log = ctx->log;
    return example_sections_init();
}

static int describe(char *out, size_t size, const char *label, const struct kept *k) {
    static const char *const names[] = {"invalid", "absent", "present", "not called"};
    size_t i;
    int n = snprintf(out, size, "%s: %s", label, names[k->status + 1]);
    if (n < 0 || k->status != STATUS_PRESENT) return n;
    {
        char text[NOTES_CAPACITY + 1];
        uint32_t shown = k->length < NOTES_CAPACITY ? k->length : NOTES_CAPACITY;
        for (i = 0; i < shown; ++i) text[i] = (k->data[i] >= 0x20 && k->data[i] < 0x7F) ? (char)k->data[i] : '.';
        text[shown] = '\0';
        return n + snprintf(size > (size_t)n ? out + n : NULL, size > (size_t)n ? size - (size_t)n : 0,
                            ", version %s, format %lu, %lu byte(s) \"%s\"", k->version,
                            (unsigned long)k->format, (unsigned long)k->length, text);
    }
}

/* Writes one line about each section into buf (always NUL-terminated when
   size > 0) and returns the length of the full text, as snprintf does. */
EXAMPLE_EXPORT unsigned J5_CDECL example_sections_report(char *buf, unsigned size) {
    char line[2][160];
    describe(line[0], sizeof line[0], "rp4 example.notes", &kept_notes);
    describe(line[1], sizeof line[1], "gst example.state", &kept_state);
    return (unsigned)snprintf(buf, size, "%s\n%s\n", line[0], line[1]);
}
