// parse_block on arbitrary bytes. The first input byte picks a mode: with
// its low bit set, the CRC field is recomputed before parsing, so that
// mutations get past the checksum and reach the section rules.
//
// On success every result must describe the buffer exactly: 1 to 32
// sections laid back to back from offset 24 to the end, names and versions
// NUL-terminated inside their fields and well-formed, names unique, data
// inside the buffer. The CRC is checked against a table-driven CRC-32 of
// the fuzzer's own.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "sections/block.h"
#include "sections/registry.h"

namespace {

#define CHECK(cond)                  \
    do {                             \
        if (!(cond)) __builtin_trap(); \
    } while (0)

uint32_t table_crc(const uint8_t *p, size_t n) {
    static uint32_t table[256];
    if (table[1] == 0)
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[i] = c;
        }
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) crc = table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

uint32_t le32(const uint8_t *p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }

bool in_set(const char *s, const char *set) {
    for (; *s; ++s)
        if (std::strchr(set, *s) == nullptr) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *input, size_t input_size) {
    if (input_size == 0 || input_size - 1 > 0x100000 + 16) return 0;
    const bool fix_crc = input[0] & 1;
    const size_t size = input_size - 1;
    // Exactly size bytes on the heap: any read past the end is reported.
    uint8_t *block = (uint8_t *)std::malloc(size ? size : 1);
    if (size) std::memcpy(block, input + 1, size);
    if (fix_crc && size >= 24) {
        uint32_t crc = table_crc(block + 24, size - 24);
        for (int i = 0; i < 4; ++i) block[20 + i] = (uint8_t)(crc >> (8 * i));
    }

    parsed_section out[32];
    uint32_t n = parse_block(block, (uint32_t)size, out);
    if (n != 0) {
        CHECK(n <= 32);
        CHECK(size >= 24 + 73 && size <= 0x100000);
        CHECK(std::memcmp(block, "J5RPMETA", 8) == 0);
        CHECK(le32(block + 8) == 1 && le32(block + 12) == size && le32(block + 16) == n);
        CHECK(le32(block + 20) == table_crc(block + 24, size - 24));
        const uint8_t *next = block + 24;
        for (uint32_t i = 0; i < n; ++i) {
            const parsed_section &s = out[i];
            CHECK((const uint8_t *)s.name == next);
            CHECK((const uint8_t *)s.version == next + 32);
            CHECK(s.data == next + 72);
            CHECK(s.length >= 1 && s.length <= size);
            CHECK(s.data + s.length <= block + size);
            CHECK(s.format != 0 && s.format == le32(next + 64) && s.length == le32(next + 68));
            size_t name_len = strnlen(s.name, 32), version_len = strnlen(s.version, 32);
            CHECK(name_len >= 1 && name_len <= 31);
            CHECK(version_len >= 1 && version_len <= 31);
            CHECK(in_set(s.name, "abcdefghijklmnopqrstuvwxyz0123456789-._"));
            CHECK(in_set(s.version, "0123456789."));
            uint32_t parts[3];
            CHECK(j5_version_parse(s.version, parts) == 1);
            for (uint32_t j = 0; j < i; ++j) CHECK(std::strcmp(out[j].name, s.name) != 0);
            next = s.data + s.length;
        }
        CHECK(next == block + size);
    }
    std::free(block);
    return 0;
}
