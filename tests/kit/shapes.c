/* A plugin of bookmarks that puts in place the state shape trailmark-host
   asks for at each save and checks its readers against the sample that
   the file's shape and seed stand for, built once per mode (KIT_MODE):
     sound:     every shape, and at its second random RP4 save the sample
                player has deleted every bookmark and says the section is
                rightly empty there
     carries:   its readers keep the previous career's bookmarks when a
                file has none
     capacity:  its capacity forgot the 4-byte length in front of each
                name: the largest state does not fit, and the writer
                returns 0
     name:      its readers keep names in char[40], and the format allows
                40 bytes: a name of 40 bytes fails to decode
     undeclared: as sound, without saying the empty save is meant
   Sections: the bookmarks in an RP4 and a GST section, both written and
   read (one copy of the state per file kind). */
#include <stdio.h>
#include <string.h>

#include "kit_plugin.h"
#include "trailmark_bytes.h"
#include "trailmark_host_check.h"

#define MODE_SOUND 1
#define MODE_CARRIES 2
#define MODE_CAPACITY 3
#define MODE_NAME 4
#define MODE_UNDECLARED 5
#ifndef KIT_MODE
#define KIT_MODE MODE_SOUND
#endif

KIT_EXPORT kit_manifest j5_manifest_data = {2, "kit.shapes", "kit shapes", "1.0.0", {0}};

#define MAX_MARKS 60u
#define NAME_MAX 40u /* bytes of a name the format allows */
#if KIT_MODE == MODE_CAPACITY
#define CAPACITY (4u + MAX_MARKS * NAME_MAX)
#else
#define CAPACITY (4u + MAX_MARKS * (4u + NAME_MAX))
#endif
#if KIT_MODE == MODE_NAME
#define NAME_ROOM NAME_MAX
#else
#define NAME_ROOM (NAME_MAX + 1u)
#endif

struct marks {
    uint32_t count;
    char name[MAX_MARKS][NAME_MAX + 1];
};
static struct marks state[2]; /* rp4, gst: what the writers save and the readers restore */
static const char *const SECTION[2] = {"shapes.rp4", "shapes.gst"};

static uint32_t write_marks(const struct marks *m, uint8_t *dest, uint32_t capacity) {
    j5_byte_writer w = j5_writer(dest, capacity);
    uint32_t i;
    if (m->count == 0) return 0; /* nothing to save */
    j5_put_u32(&w, m->count);
    for (i = 0; i < m->count; ++i) j5_put_string(&w, m->name[i]);
    return j5_written(&w);
}

static void read_marks(struct marks *m, int status, const section_view *view) {
    j5_byte_reader r;
    uint32_t count, i;
    char name[NAME_ROOM];
#if KIT_MODE == MODE_CARRIES
    if (status != STATUS_PRESENT) return; /* the fault: the old career's marks stay */
#else
    m->count = 0;
    if (status != STATUS_PRESENT) return;
#endif
    r = j5_reader(view->data, view->length);
    count = j5_get_u32(&r);
    if (count > MAX_MARKS) return;
    for (i = 0; i < count && !r.failed; ++i) {
        j5_get_string(&r, name, sizeof name);
        strcpy(m->name[i], name);
    }
    if (!r.failed) m->count = count;
}

static uint32_t J5_CDECL write_rp4(uint8_t *dest, uint32_t capacity) { return write_marks(&state[0], dest, capacity); }
static uint32_t J5_CDECL write_gst(uint8_t *dest, uint32_t capacity) { return write_marks(&state[1], dest, capacity); }
static void J5_CDECL read_rp4(int status, const section_view *view) { read_marks(&state[0], status, view); }
static int J5_CDECL read_gst(int status, const section_view *view, void *native, void *tail, int commit) {
    (void)native, (void)tail;
    if (commit) read_marks(&state[1], status, view);
    return 1;
}

/* The bookmarks that a shape and seed stand for, the same in any process. */
static uint32_t next(uint32_t *seed) {
    *seed = *seed * 1103515245u + 12345u;
    return *seed >> 8;
}
static void sample(const char *shape, uint32_t seed, struct marks *m) {
    uint32_t i, j, length;
    int largest = strcmp(shape, "largest") == 0, random = strcmp(shape, "random") == 0;
    m->count = largest ? MAX_MARKS : random ? next(&seed) % (MAX_MARKS + 1) : strcmp(shape, "typical") == 0 ? 3 : 0;
    for (i = 0; i < m->count; ++i) {
        length = largest ? NAME_MAX : random ? next(&seed) % (NAME_MAX + 1) : 8;
        for (j = 0; j < length; ++j) m->name[i][j] = (char)('a' + next(&seed) % 26);
        m->name[i][length] = '\0';
    }
}

static int same(const struct marks *a, const struct marks *b) {
    uint32_t i;
    if (a->count != b->count) return 0;
    for (i = 0; i < a->count; ++i)
        if (strcmp(a->name[i], b->name[i]) != 0) return 0;
    return 1;
}

/* The sample player deletes every RP4 bookmark at the second random save. */
static uint32_t random_saves, emptied_seed;

KIT_EXPORT void J5_CDECL J5_HostCheck(const j5_host_check *check) {
    int kind;
    char message[200];
    struct marks want;
    if (check->abi != J5_HOST_CHECK_ABI || !J5_HOST_CHECK_HAS(check, fresh)) return;
    kind = strcmp(check->file, "gst") == 0;
    if (strcmp(check->moment, "save") == 0) {
        sample(check->shape, check->seed, &state[kind]);
        if (kind == 0 && strcmp(check->shape, "random") == 0 && ++random_saves == 2) {
            state[kind].count = 0; /* the sample player deleted every bookmark */
            emptied_seed = check->seed;
            if (KIT_MODE != MODE_UNDECLARED) check->empty(SECTION[kind]);
        }
        return;
    }
    if (check->fresh) {
        if (state[kind].count == 0) return;
        snprintf(message, sizeof message, "%s: %lu bookmark(s) of the previous career kept in a new one", SECTION[kind],
                 (unsigned long)state[kind].count);
        check->fail(message);
        return;
    }
    if (check->shape[0] == '\0') return;
    sample(check->shape, check->seed, &want);
    if (kind == 0 && random_saves >= 2 && strcmp(check->shape, "random") == 0 && check->seed == emptied_seed)
        want.count = 0; /* the deleted bookmarks, as at the save */
    if (same(&want, &state[kind])) return;
    snprintf(message, sizeof message, "%s: restored %lu bookmark(s), the %s sample has %lu", SECTION[kind],
             (unsigned long)state[kind].count, check->shape, (unsigned long)want.count);
    check->fail(message);
}

KIT_EXPORT int J5_CDECL J5_Apply(const kit_apply_ctx *ctx) {
    if (!kit_start(ctx)) return 0;
    return kit_rp4(J5_SECTIONS_ABI, SECTION[0], "1", 1, CAPACITY, write_rp4, read_rp4) &&
           kit_gst(J5_SECTIONS_ABI, SECTION[1], "1", 1, CAPACITY, write_gst, read_gst);
}
