#include <string.h>

#include "sections/block.h"

namespace {

/* A field whose bytes up to its NUL all pass `allowed`; the NUL must lie
   within the field. */
bool field_ok(const uint8_t *field, int (*allowed)(int)) {
    const void *nul = memchr(field, 0, SECTION_FIELD);
    if (nul == nullptr) return false;
    for (const uint8_t *p = field; p != nul; ++p)
        if (!allowed(*p)) return false;
    return true;
}

int version_char(int c) { return (c >= '0' && c <= '9') || c == '.'; }

}  // namespace

extern "C" uint32_t parse_block(const uint8_t *data, uint32_t size, parsed_section out[SECTION_SLOTS]) {
    if (size < META_HEADER_SIZE || size > META_MAX_SIZE) return 0;
    if (memcmp(data, META_MAGIC, META_MAGIC_SIZE) != 0) return 0;
    if (rp4_u32(data + 8) != META_VERSION) return 0;
    if (rp4_u32(data + 12) != size) return 0;
    uint32_t count = rp4_u32(data + 16);
    if (count < 1 || count > SECTION_SLOTS) return 0;
    if (rp4_meta_crc(data + META_HEADER_SIZE, size - META_HEADER_SIZE) != rp4_u32(data + 20)) return 0;

    uint32_t position = META_HEADER_SIZE;
    for (uint32_t i = 0; i < count; ++i) {
        if (size - position < SECTION_HEADER_SIZE) return 0;
        const uint8_t *header = data + position;
        const uint8_t *name = header, *version = header + SECTION_FIELD;
        if (name[0] == 0 || version[0] == 0) return 0;
        if (memchr(name, 0, SECTION_FIELD) == nullptr || memchr(version, 0, SECTION_FIELD) == nullptr)
            return 0;
        uint32_t format = rp4_u32(header + 64), length = rp4_u32(header + 68);
        if (format == 0 || length == 0) return 0;
        if (length > size - position - SECTION_HEADER_SIZE) return 0;
        if (!field_ok(name, rp4_id_char) || !field_ok(version, version_char)) return 0;
        for (uint32_t j = 0; j < i; ++j)
            if (strcmp(out[j].name, (const char *)name) == 0) return 0;
        out[i].name = (const char *)name;
        out[i].version = (const char *)version;
        out[i].format = format;
        out[i].length = length;
        out[i].data = header + SECTION_HEADER_SIZE;
        position += SECTION_HEADER_SIZE + length;
    }
    if (position != size) return 0;
    uint32_t parts[3];
    for (uint32_t i = 0; i < count; ++i)
        if (!j5_version_parse(out[i].version, parts)) return 0;
    return count;
}
