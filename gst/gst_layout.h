/* The GST file as far as the plugin reads it. */
#ifndef TRAILMARK_GST_LAYOUT_H
#define TRAILMARK_GST_LAYOUT_H

enum {
    GST_EXTRA_WORD_OFFSET = 4416, /* at most 16 when a block is loaded */
    GST_EXTRA_WORD_MAX = 16,
    GST_TAIL_OFFSET = 4448,
    GST_COUNT_OFFSET = 6308,
    GST_RECORDS_OFFSET = 6312,
    GST_RECORD_SIZE = 18,
    GST_MAX_RECORDS = 14400,
    GST_MAX_NATIVE = GST_RECORDS_OFFSET + GST_RECORD_SIZE * GST_MAX_RECORDS /* 265512 */
};

#endif
