/* Blocks built by hand, byte by byte, with zlib's crc32: an encoder that
   shares nothing with the plugin's, for checking its output and feeding its
   parser. */
#ifndef TRAILMARK_TESTS_SECTIONS_BLOCK_BUILDER_H
#define TRAILMARK_TESTS_SECTIONS_BLOCK_BUILDER_H

#include <zlib.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

struct HandSection {
    Bytes name;    /* the 32-byte field as stored */
    Bytes version; /* the 32-byte field as stored */
    uint32_t format;
    Bytes data;
};

/* A 32-byte field holding text, NUL-padded; text may be 32 bytes long (no NUL). */
inline Bytes field32(const std::string &text) {
    Bytes f(32, 0);
    std::memcpy(f.data(), text.data(), text.size() < 32 ? text.size() : 32);
    return f;
}

inline HandSection hand_section(const std::string &name, const std::string &version, uint32_t format,
                                Bytes data) {
    return HandSection{field32(name), field32(version), format, std::move(data)};
}

inline uint32_t zlib_crc(const uint8_t *p, size_t n) {
    return (uint32_t)crc32(crc32(0L, Z_NULL, 0), p, (uInt)n);
}

/* Recomputes the CRC field over bytes 24 to the end. */
inline void fix_crc(Bytes &block) {
    put_u32(block, 20, zlib_crc(block.data() + 24, block.size() - 24));
}

inline Bytes hand_block(const std::vector<HandSection> &sections) {
    Bytes b = {'J', '5', 'R', 'P', 'M', 'E', 'T', 'A'};
    put_u32(b, 8, 1);
    put_u32(b, 12, 0);
    put_u32(b, 16, (uint32_t)sections.size());
    put_u32(b, 20, 0);
    for (const HandSection &s : sections) {
        b.insert(b.end(), s.name.begin(), s.name.end());
        b.insert(b.end(), s.version.begin(), s.version.end());
        size_t at = b.size();
        put_u32(b, at, s.format);
        put_u32(b, at + 4, (uint32_t)s.data.size());
        b.insert(b.end(), s.data.begin(), s.data.end());
    }
    put_u32(b, 12, (uint32_t)b.size());
    fix_crc(b);
    return b;
}

/* A heap copy of exactly bytes.size() bytes, so that AddressSanitizer
   reports any read past the end. */
inline std::unique_ptr<uint8_t[]> exact_copy(const Bytes &bytes) {
    std::unique_ptr<uint8_t[]> p(new uint8_t[bytes.size() ? bytes.size() : 1]);
    if (!bytes.empty()) std::memcpy(p.get(), bytes.data(), bytes.size());
    return p;
}

#endif
