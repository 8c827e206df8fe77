/* The "J5RPMETA" block: header, sections, CRC-32. */
#ifndef TRAILMARK_SECTIONS_BLOCK_H
#define TRAILMARK_SECTIONS_BLOCK_H

#include "sections/registry.h"

J5_BEGIN_C

#define META_MAGIC "J5RPMETA"
enum { META_MAGIC_SIZE = 8, META_VERSION = 1 };

/* Points into the parsed buffer; copies nothing. */
typedef struct parsed_section {
    const char *name;
    const char *version;
    uint32_t format;
    uint32_t length;
    const uint8_t *data;
} parsed_section;

uint32_t rp4_u32(const void *p);
void rp4_put32(void *p, uint32_t value);
uint32_t rp4_meta_crc(const uint8_t *data, uint32_t length);

/* Runs the registry's writers into out (registry->total bytes). Returns the
   block size, or 0 when no block was made. Callers hold `dispatching`. */
uint32_t make_block(const section_registry *registry, uint8_t *out);
/* Validates a block and lists its sections. Returns their number, 0 when
   the block is invalid. */
uint32_t parse_block(const uint8_t *data, uint32_t size, parsed_section out[SECTION_SLOTS]);

J5_END_C

#endif
