/* The GST file as far as anyone here reads it: the plugin, trailmark-inspect,
   trailmark-host and the simulated game. Offsets count from the file's start;
   words are u32 little-endian. */
#ifndef TRAILMARK_GST_LAYOUT_H
#define TRAILMARK_GST_LAYOUT_H

#include <stdint.h>

#include "sections/block_layout.h"

enum {
    GST_EXTRA_WORD_OFFSET = 4416, /* a header word, at most 16 when a block is loaded */
    GST_EXTRA_WORD_MAX = 16,
    GST_TAIL_OFFSET = 4448,       /* where the region handed to readers as `tail` starts */
    GST_COUNT_OFFSET = 6308,      /* n, the record count (and the word at 0 must be 6308) */
    GST_RECORDS_OFFSET = 6312,    /* the n records, back to back */
    GST_RECORD_SIZE = 18,
    GST_MAX_RECORDS = 14400,
    GST_MAX_NATIVE = GST_RECORDS_OFFSET + GST_RECORD_SIZE * GST_MAX_RECORDS, /* 265512 */
    /* The sizes of a file whose block the load looks for: the smallest native
       part with the magic behind it, the largest with the largest block. */
    GST_PROBE_MIN_SIZE = GST_RECORDS_OFFSET + META_MAGIC_SIZE, /* 6320 */
    GST_PROBE_MAX_SIZE = GST_MAX_NATIVE + META_MAX_SIZE        /* 1314088 */
};

/* The native part's length for a record count of at most GST_MAX_RECORDS;
   the block, when there is one, starts there. */
static inline uint32_t gst_native_length(uint32_t records) {
    return (uint32_t)GST_RECORDS_OFFSET + (uint32_t)GST_RECORD_SIZE * records;
}

#endif
