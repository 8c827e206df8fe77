/* A plugin whose registrations break one rule each, so that every reason
   trailmark can give from a loaded plugin shows up; one sound section
   beside them. The registry-full case fills the GST registry with readers. */
#include <stdio.h>

#include "kit_plugin.h"

KIT_EXPORT kit_manifest j5_manifest_data = {2, "kit.bad", "kit bad", "1.0.0", {0}};

static uint32_t J5_CDECL write_nothing(uint8_t *dest, uint32_t capacity) {
    (void)dest, (void)capacity;
    return 0;
}
static void J5_CDECL read_rp4(int status, const section_view *view) { (void)status, (void)view; }
static int J5_CDECL read_gst(int status, const section_view *view, void *native, void *tail, int commit) {
    (void)status, (void)view, (void)native, (void)tail, (void)commit;
    return 1;
}
/* Registers from inside a writer, which trailmark refuses. */
static uint32_t J5_CDECL write_nested(uint8_t *dest, uint32_t capacity) {
    kit_rp4(J5_SECTIONS_ABI, "bad.during-delivery", "1", 1, 0, 0, read_rp4);
    return kit_put(dest, capacity, "nested");
}

struct bad_case {
    uint32_t abi;
    const char *name, *version;
    uint32_t format, capacity;
    int writer, reader;
};

/* In order: abi, empty name, no version, name and version too long,
   version syntax, format 0, no callbacks, capacity 0, name characters,
   then a duplicate and a spent budget (after the two below). */
static const struct bad_case cases[] = {
    {2, "bad.abi", "1", 1, 8, 1, 1},
    {1, "", "1", 1, 8, 1, 1},
    {1, "bad.no-version", 0, 1, 8, 1, 1},
    {1, "bad.name-longer-than-thirty-one-bytes", "1", 1, 8, 1, 1},
    {1, "bad.long-version", "1.22222222222222222222.33333333333", 1, 8, 1, 1},
    {1, "bad.version-syntax", "1..2", 1, 8, 1, 1},
    {1, "bad.format-zero", "1", 0, 8, 1, 1},
    {1, "bad.no-callbacks", "1", 1, 8, 0, 0},
    {1, "bad.capacity-zero", "1", 1, 0, 1, 1},
    {1, "Bad.Upper-Case", "1", 1, 8, 1, 1},
};

KIT_EXPORT int J5_CDECL J5_Apply(const kit_apply_ctx *ctx) {
    if (!kit_start(ctx)) return 0;
    for (unsigned i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        const struct bad_case *c = &cases[i];
        kit_rp4(c->abi, c->name, c->version, c->format, c->capacity, c->writer ? write_nothing : 0,
                c->reader ? read_rp4 : 0);
    }
    kit_rp4(J5_SECTIONS_ABI, "bad.nested", "1", 1, 16, write_nested, read_rp4);
    kit_rp4(J5_SECTIONS_ABI, "bad.nested", "2", 2, 16, write_nested, read_rp4);          /* duplicate */
    kit_rp4(J5_SECTIONS_ABI, "bad.big", "1", 1, 0xFFF00, write_nothing, read_rp4);      /* takes the budget */
    kit_rp4(J5_SECTIONS_ABI, "bad.over-budget", "1", 1, 0x100, write_nothing, read_rp4); /* spent */
    char name[32];
    for (int i = 0; i < 33; ++i) { /* the 33rd is refused */
        snprintf(name, sizeof name, "bad.fill-%02d", i);
        kit_gst(J5_SECTIONS_ABI, name, "1", 1, 0, 0, read_gst);
    }
    return 1;
}
