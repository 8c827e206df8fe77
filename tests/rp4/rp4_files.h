/* Native RP4 files and metadata blocks built byte by byte for the RP4 tests,
   independently of the plugin's own code (zlib's crc32 is the CRC oracle). */
#ifndef TRAILMARK_TESTS_RP4_FILES_H
#define TRAILMARK_TESTS_RP4_FILES_H

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "host/winapi.h"
#include "tests/support/temp_dir.h"

namespace rp4t {

constexpr uint32_t kBase = 167596;
constexpr uint32_t kModeAt = 4080;
constexpr uint32_t kRecordCountAt = 4416;
constexpr uint32_t kTrailingAt = 6308;
constexpr uint32_t kTrailingHeader = 6312;
constexpr uint32_t kRecordHead = 124;
constexpr uint32_t kTrailingRecord = 18;

/* A base with host-looking filler: word 0 is 6308, then the given mode,
   record count and trailing word. */
inline Bytes make_base(uint32_t mode, uint32_t record_count, uint32_t trailing, uint32_t seed = 1) {
    Bytes b(kBase);
    uint32_t x = seed * 2654435761u + 12345;
    for (auto &byte : b) {
        x = x * 1103515245u + 12345;
        byte = (uint8_t)(x >> 16);
    }
    put_u32(b, 0, 6308);
    put_u32(b, kModeAt, mode);
    put_u32(b, kRecordCountAt, record_count);
    put_u32(b, kTrailingAt, trailing);
    return b;
}

/* Record layout: mode 4, one record per entry of data_lengths. */
inline Bytes record_layout(const std::vector<uint32_t> &data_lengths, uint32_t seed = 1) {
    Bytes b = make_base(4, (uint32_t)data_lengths.size(), 0x55, seed);
    for (uint32_t len : data_lengths) {
        size_t at = b.size();
        b.resize(at + kRecordHead + len, (uint8_t)(0xA0 + len % 7));
        put_u32(b, at, len);
    }
    return b;
}

/* Trailing-block layout: mode 0, trailing word 1, n records of 18 bytes. */
inline Bytes trailing_layout(uint32_t n, uint32_t seed = 1) {
    Bytes b = make_base(0, 0, 1, seed);
    b.resize(kBase + kTrailingHeader + kTrailingRecord * n, 0x3C);
    put_u32(b, kBase + 6308, n);
    return b;
}

inline Bytes concat(Bytes a, const Bytes &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct Section {
    std::string name;
    std::string version;
    uint32_t format;
    Bytes data;
};

inline uint32_t zlib_crc(const uint8_t *p, size_t n) { return (uint32_t)crc32(0, p, (uInt)n); }

/* A well-formed block holding the sections in the order given. */
inline Bytes block_of(const std::vector<Section> &sections) {
    Bytes b(24, 0);
    std::memcpy(b.data(), "J5RPMETA", 8);
    for (const Section &s : sections) {
        size_t at = b.size();
        b.resize(at + 72 + s.data.size(), 0);
        std::memcpy(&b[at], s.name.data(), s.name.size());
        std::memcpy(&b[at + 32], s.version.data(), s.version.size());
        put_u32(b, at + 64, s.format);
        put_u32(b, at + 68, (uint32_t)s.data.size());
        std::memcpy(&b[at + 72], s.data.data(), s.data.size());
    }
    put_u32(b, 8, 1);
    put_u32(b, 12, (uint32_t)b.size());
    put_u32(b, 16, (uint32_t)sections.size());
    put_u32(b, 20, zlib_crc(b.data() + 24, b.size() - 24));
    return b;
}

inline Bytes pattern(size_t n, uint8_t seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = (uint8_t)(seed + i * 31 + (i >> 8));
    return b;
}

/* Through the plugin's own file calls, as the plugin opens files. */
inline HANDLE open_read(const std::string &path) {
    return CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
}

}  // namespace rp4t

#endif
