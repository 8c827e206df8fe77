/* The metadata block read independently of the plugin, for the Wine
   host's checks of what the real DLL wrote. */
#include <cstring>

#include "tests/wine/tier.h"

namespace tier {

namespace {
uint32_t crc32_bitwise(const uint8_t *data, size_t size) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        // The subtraction gives all ones when the low bit is set and zero otherwise, so the
        // polynomial is mixed in only for a 1 bit.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}
}  // namespace

/* Sections of the block at `at`, or an empty list with *why set. */
std::vector<Section> sections_of(const uint8_t *at, size_t available, const char **why) {
    std::vector<Section> out;
    *why = nullptr;
    // The length test comes first: the header words read below reach up to byte 24.
    if (available < 24 || std::memcmp(at, "J5RPMETA", 8) != 0) return *why = "no magic", out;
    uint32_t size = le32(at + 12), count = le32(at + 16);
    if (le32(at + 8) != 1 || size != available) return *why = "version or size word wrong", out;
    // The CRC covers all that follows the 24-byte header; size equals available here, so size - 24
    // cannot wrap.
    if (le32(at + 20) != crc32_bitwise(at + 24, size - 24)) return *why = "CRC differs from CRC-32", out;
    size_t pos = 24;
    for (uint32_t i = 0; i < count; ++i) {
        // A fresh list is returned because out may already hold earlier sections.
        if (pos + 72 > size) return *why = "section header past the end", std::vector<Section>{};
        Section s;
        // A name filling all 32 bytes has no terminator, hence strnlen.
        s.name.assign((const char *)at + pos, strnlen((const char *)at + pos, 32));
        s.version.assign((const char *)at + pos + 32, strnlen((const char *)at + pos + 32, 32));
        s.format = le32(at + pos + 64);
        uint32_t length = le32(at + pos + 68);
        if (pos + 72 + length > size) return *why = "section data past the end", std::vector<Section>{};
        s.data.assign(at + pos + 72, at + pos + 72 + length);
        out.push_back(s);
        // One section of 64 bytes moves pos from 24 to 160.
        pos += 72 + length;
    }
    // Catches a count too low for the bytes present.
    if (pos != size) return *why = "sections do not end at the block's size", std::vector<Section>{};
    return out;
}

// The first match wins; the pointer lives only as long as the list's elements stay put.
const Section *find_section(const std::vector<Section> &list, const char *name) {
    for (const Section &s : list)
        if (s.name == name) return &s;
    return nullptr;
}


}  // namespace tier
