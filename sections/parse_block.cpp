/*
 * Validates a metadata block and splits it into sections whose name, version and data point into
 * the caller's buffer, which must therefore outlive them. The block header and checksum come
 * first, then each section in file order, then the exact fill, and last the version numbers. The
 * first failed check ends the parse with 0, and out may by then be partly filled.
 */
#include <string.h>

#include "sections/block.h"

namespace {

/* Bytes of a NUL-terminated field all pass `allowed`. */
bool field_ok(const uint8_t *field, int (*allowed)(int)) {
    // Stops only at a NUL or a refused byte, so callers first prove with memchr that the field is
    // terminated.
    for (const uint8_t *p = field; *p != 0; ++p)
        if (!allowed(*p)) return false;
    return true;
}

int version_char(int c) { return (c >= '0' && c <= '9') || c == '.'; }

// Section numbers start at 1, leaving 0 for faults of the block as a whole. The 0 returned cannot
// be mistaken for success, which yields a count of at least 1.
uint32_t refuse(block_fault *fault, block_check check, uint32_t section = 0, uint32_t offset = 0) {
    if (fault) *fault = {check, section, offset};
    return 0;
}

}  // namespace

extern "C" {

uint32_t parse_block_checked(const uint8_t *data, uint32_t size, parsed_section out[SECTION_SLOTS],
                             block_fault *fault) {
    // Must come first: it keeps the header reads below in bounds and the later size subtractions
    // from wrapping.
    if (size < META_HEADER_SIZE || size > META_MAX_SIZE) return refuse(fault, BLOCK_SIZE_RANGE);
    if (memcmp(data, META_MAGIC, META_MAGIC_SIZE) != 0) return refuse(fault, BLOCK_MAGIC);
    if (rp4_u32(data + META_VERSION_AT) != META_VERSION) return refuse(fault, BLOCK_VERSION);
    if (rp4_u32(data + META_SIZE_AT) != size) return refuse(fault, BLOCK_SIZE_FIELD);
    uint32_t count = rp4_u32(data + META_COUNT_AT);
    if (count < 1 || count > SECTION_SLOTS) return refuse(fault, BLOCK_COUNT);
    if (rp4_meta_crc(data + META_HEADER_SIZE, size - META_HEADER_SIZE) != rp4_u32(data + META_CRC_AT))
        return refuse(fault, BLOCK_CRC);

    uint32_t position = META_HEADER_SIZE;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t n = i + 1;
        // Cannot wrap, since position starts within size and each accepted length keeps it there.
        if (size - position < SECTION_HEADER_SIZE) return refuse(fault, BLOCK_SECTION_ROOM, n, position);
        const uint8_t *header = data + position;
        const uint8_t *name = header + SECTION_NAME_AT, *version = header + SECTION_VERSION_AT;
        if (name[0] == 0) return refuse(fault, BLOCK_NAME_EMPTY, n, position);
        if (version[0] == 0) return refuse(fault, BLOCK_VERSION_EMPTY, n, position);
        if (memchr(name, 0, SECTION_FIELD) == nullptr) return refuse(fault, BLOCK_NAME_OPEN, n, position);
        if (memchr(version, 0, SECTION_FIELD) == nullptr) return refuse(fault, BLOCK_VERSION_OPEN, n, position);
        uint32_t format = rp4_u32(header + SECTION_FORMAT_AT), length = rp4_u32(header + SECTION_LENGTH_AT);
        if (format == 0) return refuse(fault, BLOCK_FORMAT_ZERO, n, position);
        if (length == 0) return refuse(fault, BLOCK_LENGTH_ZERO, n, position);
        // Subtracting avoids the overflow that adding a huge length to position could cause. With
        // 10 bytes left behind the section header, length 10 passes and 11 is refused.
        if (length > size - position - SECTION_HEADER_SIZE) return refuse(fault, BLOCK_LENGTH_ROOM, n, position);
        if (!field_ok(name, rp4_id_char)) return refuse(fault, BLOCK_NAME_CHARS, n, position);
        if (!field_ok(version, version_char)) return refuse(fault, BLOCK_VERSION_CHARS, n, position);
        for (uint32_t j = 0; j < i; ++j)
            if (strcmp(out[j].name, (const char *)name) == 0) return refuse(fault, BLOCK_DUPLICATE, n, position);
        out[i].name = (const char *)name;
        out[i].version = (const char *)version;
        out[i].format = format;
        out[i].length = length;
        out[i].data = header + SECTION_HEADER_SIZE;
        position += SECTION_HEADER_SIZE + length;
    }
    if (position != size) return refuse(fault, BLOCK_FILL, 0, position);
    uint32_t parts[3];
    for (uint32_t i = 0; i < count; ++i)
        if (!j5_version_parse(out[i].version, parts))
            return refuse(fault, BLOCK_VERSION_PARSE, i + 1, (uint32_t)((const uint8_t *)out[i].name - data));
    if (fault) *fault = {BLOCK_OK, 0, 0};
    return count;
}

uint32_t parse_block(const uint8_t *data, uint32_t size, parsed_section out[SECTION_SLOTS]) {
    return parse_block_checked(data, size, out, nullptr);
}

}
