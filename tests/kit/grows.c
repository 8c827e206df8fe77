/* A plugin that adds a lap record to its RP4 section at every save and
   keeps them all, written with trailmark_bytes.h: a section that holds 31
   records (4 bytes each) fits in its capacity until the 32nd save in a row,
   where the writer returns 0 and the player's history would be lost. The
   kit's few saves per scenario pass; long play must fail at its save 32. */
#include "kit_plugin.h"
#include "trailmark_bytes.h"

#define MAX_LAPS 64u

KIT_EXPORT kit_manifest j5_manifest_data = {2, "kit.grows", "kit grows", "1.0.0", {0}};

static uint32_t laps[MAX_LAPS], lap_count;

static uint32_t J5_CDECL write_laps(uint8_t *dest, uint32_t capacity) {
    j5_byte_writer w = j5_writer(dest, capacity);
    uint32_t i;
    if (lap_count < MAX_LAPS) laps[lap_count] = 60000u + lap_count, ++lap_count; /* this session's lap */
    for (i = 0; i < lap_count; ++i) j5_put_u32(&w, laps[i]);
    return j5_written(&w); /* 0 once the records do not fit */
}

static void J5_CDECL read_laps(int status, const section_view *view) {
    j5_byte_reader r;
    uint32_t count, i;
    lap_count = 0;
    if (status != STATUS_PRESENT) return;
    count = view->length / 4 < MAX_LAPS ? view->length / 4 : MAX_LAPS;
    r = j5_reader(view->data, view->length);
    for (i = 0; i < count; ++i) laps[i] = j5_get_u32(&r);
    if (!r.failed) lap_count = count;
}

KIT_EXPORT int J5_CDECL J5_Apply(const kit_apply_ctx *ctx) {
    if (!kit_start(ctx)) return 0;
    return kit_rp4(J5_SECTIONS_ABI, "grows.laps", "1", 1, 31 * 4, write_laps, read_laps);
}
