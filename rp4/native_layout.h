#ifndef TRAILMARK_RP4_NATIVE_LAYOUT_H
#define TRAILMARK_RP4_NATIVE_LAYOUT_H

#include "host/abi.h"
#include "host/winapi.h"

J5_BEGIN_C

/* The native RP4 file as far as its end is walked. Every field lies in the
   base (RP4_BASE_SIZE bytes, host/host_map.h), which comes first; what
   follows it depends on the mode word. */
enum {
    RP4_MODE_OFFSET = 4080,          /* mode word: RP4_MODE_RECORDS, else the trailing layout */
    RP4_MODE_RECORDS = 4,
    RP4_RECORD_COUNT_OFFSET = 4416,  /* records behind the base, in mode 4 */
    RP4_MAX_RECORDS = 112,
    RP4_RECORD_HEAD = 124,           /* each record's head; its first word is the data length */
    RP4_TRAILING_WORD_OFFSET = 6308, /* outside mode 4: 0 when the base is all there is */
    /* The trailing block behind the base is laid out as a native GST file. */
    RP4_TRAILING_COUNT_OFFSET = 173904, /* RP4_BASE_SIZE + GST_COUNT_OFFSET */
    RP4_TRAILING_RECORDS = 173908,      /* RP4_BASE_SIZE + GST_RECORDS_OFFSET */
    RP4_TRAILING_RECORD_SIZE = 18
};

/* End of the native content of an RP4 file of `size` bytes (as file_size
   gave it), or 0 when it is not one. Never looks behind that end. */
uint32_t rp4_native_end(HANDLE file, uint32_t size);

J5_END_C

#endif
