/*
 * Builds a metadata block by letting each writer fill its data in place, behind room left for the
 * section header. The block header is written last, because size, count and checksum are known
 * only then.
 */
#include <string.h>

#include "host/globals.h"
#include "sections/block.h"
#include "sections/diagnostics.h"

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
        // position stays put, so the next writer reuses the room. Writers returning 10, 0 and 5
        // move it from 24 to 106, 106 and 183.
        if (written == 0) continue;
        // An excessive count discards the whole block, not just this section.
        if (written > slot->capacity) {
            log_msg("RP4 writer %s exceeded its section capacity", slot->name);
            return 0;
        }
        memcpy(header, slot->name, SECTION_FIELD);
        memcpy(header + SECTION_FIELD, slot->version, SECTION_FIELD);
        rp4_put32(header + 64, slot->format);
        rp4_put32(header + 68, written);
        sections += 1;
        position += SECTION_HEADER_SIZE + written;
    }
    if (sections == 0) return 0;
    memcpy(out, META_MAGIC, META_MAGIC_SIZE);
    rp4_put32(out + 8, META_VERSION);
    rp4_put32(out + 12, position);
    rp4_put32(out + 16, sections);
    // The checksum starts behind the header, so it covers neither itself nor the size and count
    // fields.
    rp4_put32(out + 20, rp4_meta_crc(out + META_HEADER_SIZE, position - META_HEADER_SIZE));
    return position;
}
