/*
 * Computes where the native content of an RP4 file ends by following the counts and lengths stored
 * in it. The mode word picks the layout: a chain of variable-length records behind the base, or a
 * base with an optional table of fixed-size entries.
 */
#include "rp4/native_layout.h"

#include "host/host_map.h"
#include "rp4/file_io.h"

/* Every subtraction below is guarded by the test before it, so none wraps
   and the result never exceeds size. */
extern "C" uint32_t rp4_native_end(HANDLE file, uint32_t size) {
    if (size < RP4_BASE_SIZE) return 0;
    uint32_t word = 0;
    if (!read_word(file, 0, &word) || word != GST_HEADER_SIZE) return 0;
    uint32_t mode = 0;
    if (!read_word(file, RP4_MODE_OFFSET, &mode)) return 0;

    if (mode == RP4_MODE_RECORDS) {
        uint32_t count = 0;
        if (!read_word(file, RP4_RECORD_COUNT_OFFSET, &count) || count > RP4_MAX_RECORDS) return 0;
        uint32_t position = RP4_BASE_SIZE;
        for (uint32_t i = 0; i < count; ++i) {
            // position never passes size. Two records of lengths 10 and 0 end at RP4_BASE_SIZE +
            // 134 + 124.
            if (size - position < RP4_RECORD_HEAD) return 0;
            uint32_t length = 0;
            if (!read_word(file, position, &length)) return 0;
            if (length > size - position - RP4_RECORD_HEAD) return 0;
            position += RP4_RECORD_HEAD + length;
        }
        return position;
    }

    uint32_t trailing = 0;
    if (!read_word(file, RP4_TRAILING_WORD_OFFSET, &trailing)) return 0;
    if (trailing == 0) return RP4_BASE_SIZE;
    if (size < RP4_TRAILING_RECORDS) return 0;
    uint32_t count = 0;
    if (!read_word(file, RP4_TRAILING_COUNT_OFFSET, &count)) return 0;
    // Dividing the room avoids a product that could wrap for a huge count. A count of 3 gives
    // 173908 + 54 = 173962.
    if (count > (size - RP4_TRAILING_RECORDS) / RP4_TRAILING_RECORD_SIZE) return 0;
    return RP4_TRAILING_RECORDS + RP4_TRAILING_RECORD_SIZE * count;
}
