#ifndef TRAILMARK_RP4_NATIVE_LAYOUT_H
#define TRAILMARK_RP4_NATIVE_LAYOUT_H

#include "host/abi.h"
#include "host/winapi.h"

J5_BEGIN_C

enum {
    RP4_MODE_OFFSET = 4080,
    RP4_MODE_RECORDS = 4,
    RP4_RECORD_COUNT_OFFSET = 4416,
    RP4_MAX_RECORDS = 112,
    RP4_RECORD_HEAD = 124,
    RP4_TRAILING_WORD_OFFSET = 6308,
    RP4_TRAILING_COUNT_OFFSET = 173904,
    RP4_TRAILING_RECORDS = 173908,
    RP4_TRAILING_RECORD_SIZE = 18
};

/* End of the native content of an RP4 file of `size` bytes (as file_size
   gave it), or 0 when it is not one. Never looks behind that end. */
uint32_t rp4_native_end(HANDLE file, uint32_t size);

J5_END_C

#endif
