/* A sound plugin of a modded game's size, built once per place in a set
   (KIT_FULL_INDEX 0 to 7): four RP4 and four GST sections of 32,695 bytes
   each, so that eight of them fill both registries (32 sections, blocks of
   1,048,568 bytes). Each writer fills its whole capacity: a save number,
   then a pattern of that number and the section; each reader checks the
   pattern it is handed and keeps whether it held, and J5_HostCheck fails
   a restore or load whose file had data that a reader did not get whole.
   A cut or damaged section is refused (a GST reader returns 0), never
   trusted. Other builds:
     KIT_FULL_ONE   one section per file kind of 1,048,480 bytes, the most
                    a block holds
     KIT_FULL_HANG  the last GST reader never returns when handed 7 bytes
                    in the probe, as a reader stuck on one cut section */
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include "kit_plugin.h"
#include "trailmark_host_check.h"

#ifndef KIT_FULL_INDEX
#define KIT_FULL_INDEX 0
#endif
#ifdef KIT_FULL_ONE
enum { SECTIONS = 1, BYTES = 1048480 };
#else
enum { SECTIONS = 4, BYTES = 32695 };
#endif
#define STR_(x) #x
#define STR(x) STR_(x)
#define ID "kit.full" STR(KIT_FULL_INDEX)

KIT_EXPORT kit_manifest j5_manifest_data = {2, ID, "kit full set", "1.0.0", {0}};

/* One section: its name, how many saves it wrote, whether its reader's
   last section held the pattern. */
struct section {
    char name[32];
    uint32_t saves;
    int whole;
};
static struct section rp4[SECTIONS], gst[SECTIONS];

static uint8_t pattern(uint32_t save, uint32_t section, uint32_t at) {
    return (uint8_t)(at * 131u ^ save * 7u ^ section * 29u ^ (uint32_t)KIT_FULL_INDEX * 61u);
}

static uint32_t fill(struct section *s, uint32_t number, uint8_t *dest, uint32_t capacity) {
    uint32_t save = ++s->saves;
    if (capacity < BYTES) return 0;
    memcpy(dest, &save, 4);
    for (uint32_t i = 4; i < BYTES; ++i) dest[i] = pattern(save, number, i);
    return BYTES;
}

static int holds(uint32_t number, int status, const section_view *view) {
    uint32_t save;
    if (status != STATUS_PRESENT || view == NULL || view->length != BYTES || view->format != 1) return 0;
    memcpy(&save, view->data, 4);
    for (uint32_t i = 4; i < BYTES; ++i)
        if (view->data[i] != pattern(save, number, i)) return 0;
    return 1;
}

#define SECTION_CALLBACKS(N)                                                                                     \
    static uint32_t J5_CDECL write_rp4_##N(uint8_t *dest, uint32_t capacity) {                                  \
        return fill(&rp4[N], N, dest, capacity);                                                                 \
    }                                                                                                            \
    static void J5_CDECL read_rp4_##N(int status, const section_view *view) { rp4[N].whole = holds(N, status, view); } \
    static uint32_t J5_CDECL write_gst_##N(uint8_t *dest, uint32_t capacity) {                                  \
        return fill(&gst[N], 100 + N, dest, capacity);                                                           \
    }                                                                                                            \
    static int J5_CDECL read_gst_##N(int status, const section_view *view, void *native, void *tail, int commit) { \
        (void)native, (void)tail;                                                                                \
        hang_if_asked(N, status, view, commit);                                                                  \
        int whole = holds(100 + N, status, view);                                                                \
        if (commit) gst[N].whole = whole;                                                                        \
        return status != STATUS_PRESENT || whole;                                                                \
    }

static void hang_if_asked(int number, int status, const section_view *view, int commit) {
#ifdef KIT_FULL_HANG
    while (number == SECTIONS - 1 && status == STATUS_PRESENT && view->length == 7 && !commit) Sleep(1000);
#else
    (void)number, (void)status, (void)view, (void)commit;
#endif
}

SECTION_CALLBACKS(0)
#ifndef KIT_FULL_ONE
SECTION_CALLBACKS(1)
SECTION_CALLBACKS(2)
SECTION_CALLBACKS(3)
#endif

static const section_writer rp4_writers[] = {write_rp4_0
#ifndef KIT_FULL_ONE
                                             , write_rp4_1, write_rp4_2, write_rp4_3
#endif
};
static const rp4_reader rp4_readers[] = {read_rp4_0
#ifndef KIT_FULL_ONE
                                         , read_rp4_1, read_rp4_2, read_rp4_3
#endif
};
static const section_writer gst_writers[] = {write_gst_0
#ifndef KIT_FULL_ONE
                                             , write_gst_1, write_gst_2, write_gst_3
#endif
};
static const gst_reader gst_readers[] = {read_gst_0
#ifndef KIT_FULL_ONE
                                         , read_gst_1, read_gst_2, read_gst_3
#endif
};

static void check_whole(const j5_host_check *check, const struct section *s) {
    char message[96];
    for (int i = 0; i < SECTIONS; ++i) {
        if (s[i].whole) continue;
        snprintf(message, sizeof message, "%s: its reader was not handed the section its writer saved", s[i].name);
        check->fail(message);
    }
}

KIT_EXPORT void J5_CDECL J5_HostCheck(const j5_host_check *check) {
    if (check->abi != J5_HOST_CHECK_ABI) return;
    if (strcmp(check->scenario, "no-block") == 0 || strcmp(check->scenario, "damaged") == 0) return;
    /* A file that gave our readers nothing (long play's new career). */
    if (J5_HOST_CHECK_HAS(check, fresh) && check->fresh) return;
    if (strcmp(check->moment, "restore") == 0) check_whole(check, rp4);
    if (strcmp(check->moment, "load") == 0) check_whole(check, gst);
}

KIT_EXPORT int J5_CDECL J5_Apply(const kit_apply_ctx *ctx) {
    if (!kit_start(ctx)) return 0;
    int ok = 1;
    for (int i = 0; i < SECTIONS; ++i) {
        snprintf(rp4[i].name, sizeof rp4[i].name, "full%d.rp4-%d", KIT_FULL_INDEX, i);
        snprintf(gst[i].name, sizeof gst[i].name, "full%d.gst-%d", KIT_FULL_INDEX, i);
        ok &= kit_rp4(J5_SECTIONS_ABI, rp4[i].name, "1", 1, BYTES, rp4_writers[i], rp4_readers[i]);
        ok &= kit_gst(J5_SECTIONS_ABI, gst[i].name, "1", 1, BYTES, gst_writers[i], gst_readers[i]);
    }
    return ok;
}
