#include <string.h>

#include "host/globals.h"
#include "sections/block.h"
#include "sections/diagnostics.h"

/* Leaves `dispatching` to its callers (the RP4 append and the GST capture),
   unlike dispatch, which sets it itself: each caller tests the flag before
   it opens a file or allocates, so the refusal of a nested save comes
   before any work, and the flag covers exactly the writers' run. */
extern "C" uint32_t make_block(const section_registry *registry, uint8_t *out) {
    uint32_t position = META_HEADER_SIZE, sections = 0;
    for (uint32_t i = 0; i < registry->count; ++i) {
        const section_slot *slot = &registry->slots[i];
        if (slot->writer == nullptr) continue;
        uint8_t *header = out + position;
        memset(header + SECTION_HEADER_SIZE, 0, slot->capacity); /* no stale heap bytes behind a short write */
        uint32_t written = slot->writer(header + SECTION_HEADER_SIZE, slot->capacity);
        j5_event event = {};
        event.what = J5_EVENT_WRITE;
        event.file = registry->file;
        event.section = slot->name;
        event.capacity = slot->capacity;
        event.written = written;
        tell_watcher(&event);
        if (written == 0) continue;
        if (written > slot->capacity) {
            log_msg("RP4 writer %s exceeded its section capacity", slot->name);
            return 0;
        }
        memcpy(header + SECTION_NAME_AT, slot->name, SECTION_FIELD);
        memcpy(header + SECTION_VERSION_AT, slot->version, SECTION_FIELD);
        rp4_put32(header + SECTION_FORMAT_AT, slot->format);
        rp4_put32(header + SECTION_LENGTH_AT, written);
        sections += 1;
        position += SECTION_HEADER_SIZE + written;
    }
    if (sections == 0) return 0;
    memcpy(out, META_MAGIC, META_MAGIC_SIZE);
    rp4_put32(out + META_VERSION_AT, META_VERSION);
    rp4_put32(out + META_SIZE_AT, position);
    rp4_put32(out + META_COUNT_AT, sections);
    rp4_put32(out + META_CRC_AT, rp4_meta_crc(out + META_HEADER_SIZE, position - META_HEADER_SIZE));
    return position;
}
