#include "programs/kit/fuzz/reader_fuzz_cases.h"

#include <cstdio>
#include <cstring>

#include "sections/block.h"

namespace {

/* splitmix64: small, and the same everywhere. */
struct Random {
    uint64_t state;
    uint64_t next() {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    uint32_t below(uint32_t n) { return n == 0 ? 0 : (uint32_t)(next() % n); }
};

/* printf into a case's description. */
template <typename... Args> void describe(FuzzCase &c, const char *format, Args... args) {
    char text[96];
    std::snprintf(text, sizeof text, format, args...);
    c.made = text;
}

/* One of the cases that do not depend on the seed, before it is made. */
struct Fixed {
    enum { LENGTH, FORMAT, FILL } what;
    uint32_t value; /* the length, the format or the fill byte */
};

std::vector<Fixed> fixed_cases(const BlockSection &saved) {
    std::vector<Fixed> cases;
    uint32_t size = (uint32_t)saved.bytes.size();
    for (uint32_t n = 1; n < size && n <= 64; ++n) cases.push_back({Fixed::LENGTH, n});
    /* Above 64 bytes: lengths growing by half each, then size - 1. */
    for (uint64_t n = 65; n + 1 < size; n = n * 3 / 2) cases.push_back({Fixed::LENGTH, (uint32_t)n});
    if (size > 65) cases.push_back({Fixed::LENGTH, size - 1});
    for (uint32_t format : {saved.format + 1, saved.format - 1})
        if (format != 0) cases.push_back({Fixed::FORMAT, format});
    for (uint32_t more : {1u, 64u})
        if (size + more <= FUZZ_LENGTH_MAX) cases.push_back({Fixed::LENGTH, size + more});
    cases.push_back({Fixed::FILL, 0x00});
    cases.push_back({Fixed::FILL, 0xFF});
    return cases;
}

FuzzCase made(const BlockSection &saved, const Fixed &f) {
    FuzzCase c;
    c.format = saved.format;
    c.bytes = saved.bytes;
    uint32_t size = (uint32_t)saved.bytes.size();
    switch (f.what) {
    case Fixed::LENGTH: {
        Random random{0x5EED + f.value};
        c.bytes.resize(f.value);
        for (uint32_t i = size; i < f.value; ++i) c.bytes[i] = (uint8_t)random.next();
        if (f.value < size)
            describe(c, "truncated to %u of %u bytes", f.value, size);
        else
            describe(c, "the %u saved bytes and %u random ones", size, f.value - size);
        break;
    }
    case Fixed::FORMAT:
        c.format = f.value;
        describe(c, "the saved bytes as format %u (%s build's)", f.value, f.value > saved.format ? "a newer" : "an older");
        break;
    case Fixed::FILL:
        c.bytes.assign(size, (uint8_t)f.value);
        describe(c, "the saved length filled with 0x%02x", f.value);
        break;
    }
    return c;
}

FuzzCase random_case(const BlockSection &saved, Random *random) {
    FuzzCase c;
    c.format = saved.format;
    c.bytes = saved.bytes;
    uint32_t size = (uint32_t)c.bytes.size();
    switch (random->below(5)) {
    case 0:
    case 1: { /* one bit, half of the time among the first 8 bytes, where lengths and counts live */
        uint32_t at = random->below(random->below(2) ? (size < 8 ? size : 8) : size);
        uint32_t bit = random->below(8);
        c.bytes[at] ^= (uint8_t)(1u << bit);
        describe(c, "bit %u of byte %u flipped", bit, at);
        break;
    }
    case 2:
        for (uint8_t &b : c.bytes) b = (uint8_t)random->next();
        describe(c, "%u random bytes", size);
        break;
    case 3: {
        uint32_t most = size * 2 + 16 < FUZZ_LENGTH_MAX ? size * 2 + 16 : FUZZ_LENGTH_MAX;
        c.bytes.resize(1 + random->below(most));
        for (uint8_t &b : c.bytes) b = (uint8_t)random->next();
        describe(c, "%u random bytes", (uint32_t)c.bytes.size());
        break;
    }
    default: { /* a large little-endian number where the reader may expect a small count */
        static const uint32_t large[] = {0xFFFFFFFFu, 0x7FFFFFFFu, 0x80000000u, 0x0000FFFFu, 0x00010000u};
        uint32_t value = large[random->below(5)];
        uint32_t at = random->below(size);
        for (uint32_t i = 0; i < 4 && at + i < size; ++i) c.bytes[at + i] = (uint8_t)(value >> (8 * i));
        describe(c, "0x%08x written at byte %u", value, at);
        break;
    }
    }
    return c;
}

uint64_t name_hash(const std::string &name) {
    uint64_t h = 14695981039346656037ull;
    for (unsigned char ch : name) h = (h ^ ch) * 1099511628211ull;
    return h;
}

void put_field(std::vector<uint8_t> &out, size_t at, const std::string &text) {
    std::memcpy(&out[at], text.data(), text.size() < 31 ? text.size() : 31);
}

}  // namespace

FuzzCase fuzz_case(const BlockSection &saved, uint32_t index, uint32_t count, uint32_t seed) {
    std::vector<Fixed> fixed = fixed_cases(saved);
    if (count < fixed.size()) return made(saved, fixed[(size_t)index * fixed.size() / count]);
    if (index < fixed.size()) return made(saved, fixed[index]);
    Random random{(uint64_t)seed << 32 ^ name_hash(saved.name) ^ (uint64_t)index * 0x9E3779B97F4A7C15ull};
    return random_case(saved, &random);
}

std::vector<uint8_t> block_of(const BlockSection &s) {
    uint32_t size = META_HEADER_SIZE + SECTION_HEADER_SIZE + (uint32_t)s.bytes.size();
    std::vector<uint8_t> block(size, 0);
    std::memcpy(&block[0], META_MAGIC, META_MAGIC_SIZE);
    rp4_put32(&block[META_VERSION_AT], META_VERSION);
    rp4_put32(&block[META_SIZE_AT], size);
    rp4_put32(&block[META_COUNT_AT], 1);
    put_field(block, META_HEADER_SIZE + SECTION_NAME_AT, s.name);
    put_field(block, META_HEADER_SIZE + SECTION_VERSION_AT, s.version);
    rp4_put32(&block[META_HEADER_SIZE + SECTION_FORMAT_AT], s.format);
    rp4_put32(&block[META_HEADER_SIZE + SECTION_LENGTH_AT], (uint32_t)s.bytes.size());
    if (!s.bytes.empty()) std::memcpy(&block[META_HEADER_SIZE + SECTION_HEADER_SIZE], s.bytes.data(), s.bytes.size());
    rp4_put32(&block[META_CRC_AT], rp4_meta_crc(&block[META_HEADER_SIZE], size - META_HEADER_SIZE));
    return block;
}

std::vector<BlockSection> sections_of(const std::vector<uint8_t> &block) {
    /* A block trailmark just saved: walked, with every length kept inside it. */
    std::vector<BlockSection> out;
    uint32_t size = (uint32_t)block.size();
    if (size < META_HEADER_SIZE || std::memcmp(&block[0], META_MAGIC, META_MAGIC_SIZE) != 0 ||
        rp4_u32(&block[META_SIZE_AT]) != size)
        return out;
    for (uint32_t at = META_HEADER_SIZE, n = rp4_u32(&block[META_COUNT_AT]); n > 0 && size - at >= SECTION_HEADER_SIZE; --n) {
        const uint8_t *header = &block[at];
        uint32_t length = rp4_u32(header + SECTION_LENGTH_AT);
        if (length > size - at - SECTION_HEADER_SIZE) break;
        BlockSection s;
        s.name.assign((const char *)header + SECTION_NAME_AT, strnlen((const char *)header + SECTION_NAME_AT, SECTION_FIELD));
        s.version.assign((const char *)header + SECTION_VERSION_AT,
                         strnlen((const char *)header + SECTION_VERSION_AT, SECTION_FIELD));
        s.format = rp4_u32(header + SECTION_FORMAT_AT);
        s.bytes.assign(header + SECTION_HEADER_SIZE, header + SECTION_HEADER_SIZE + length);
        out.push_back(s);
        at += SECTION_HEADER_SIZE + length;
    }
    return out;
}
