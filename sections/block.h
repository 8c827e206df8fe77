/* The "J5RPMETA" block: header, sections, CRC-32. */
#ifndef TRAILMARK_SECTIONS_BLOCK_H
#define TRAILMARK_SECTIONS_BLOCK_H

#include "sections/registry.h"

J5_BEGIN_C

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
/* The checks a block goes through, in the order they run. */
typedef enum block_check {
    BLOCK_OK = 0,
    BLOCK_SIZE_RANGE,    /* size outside 24..0x100000 */
    BLOCK_MAGIC,
    BLOCK_VERSION,
    BLOCK_SIZE_FIELD,    /* header's size differs from the block's */
    BLOCK_COUNT,         /* section count outside 1..32 */
    BLOCK_CRC,
    BLOCK_SECTION_ROOM,  /* fewer than 72 bytes left for a section header */
    BLOCK_NAME_EMPTY,
    BLOCK_VERSION_EMPTY,
    BLOCK_NAME_OPEN,     /* no NUL within the 32-byte name */
    BLOCK_VERSION_OPEN,
    BLOCK_FORMAT_ZERO,
    BLOCK_LENGTH_ZERO,
    BLOCK_LENGTH_ROOM,   /* data runs past the block */
    BLOCK_NAME_CHARS,
    BLOCK_VERSION_CHARS,
    BLOCK_DUPLICATE,
    BLOCK_FILL,          /* sections do not end exactly at the block's end */
    BLOCK_VERSION_PARSE
} block_check;

/* Where parse_block stopped: the check, the 1-based section it concerns (0
   for the block as a whole) and that section's offset in the block. */
typedef struct block_fault {
    block_check check;
    uint32_t section;
    uint32_t offset;
} block_fault;

/* Validates a block and lists its sections. Returns their number, 0 when
   the block is invalid. */
uint32_t parse_block(const uint8_t *data, uint32_t size, parsed_section out[SECTION_SLOTS]);
/* The same, telling through fault (when not null) which check failed. */
uint32_t parse_block_checked(const uint8_t *data, uint32_t size, parsed_section out[SECTION_SLOTS],
                             block_fault *fault);

J5_END_C

#endif
