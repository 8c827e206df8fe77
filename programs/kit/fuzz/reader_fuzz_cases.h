/* reader-fuzz's cases: from the bytes a plugin saved for one section, the
   cut, damaged and foreign variants its reader meets in the field, and the
   J5RPMETA block that carries one of them to the reader as the block's
   last section. Plain C++, also built for the linux32 tests. */
#ifndef TRAILMARK_TOOLS_KIT_READER_FUZZ_CASES_H
#define TRAILMARK_TOOLS_KIT_READER_FUZZ_CASES_H

#include <cstdint>
#include <string>
#include <vector>

/* A section as a block holds it. */
struct BlockSection {
    std::string name, version;
    uint32_t format = 0;
    std::vector<uint8_t> bytes;
};

struct FuzzCase {
    uint32_t format = 0;
    std::vector<uint8_t> bytes; /* 1 to FUZZ_LENGTH_MAX */
    std::string made;           /* how, e.g. "truncated to 5 of 16 bytes" */
};

/* The longest section a block can carry. */
const uint32_t FUZZ_LENGTH_MAX = 0x100000 - 24 - 72;

/* Case `index` (0 to count - 1) of `count` for a saved section. The first
   cases are the same for every seed: every truncation to 1..64 bytes, a
   spread of lengths above, the saved bytes under the format numbers next
   to the saved one (a newer and an older build's), longer sections and
   filled ones; the rest are bit flips, random bytes and large numbers
   written over the saved ones, drawn from the seed. When count is smaller
   than that fixed list, an even spread of it. The same arguments give the
   same case. */
FuzzCase fuzz_case(const BlockSection &saved, uint32_t index, uint32_t count, uint32_t seed);

/* A valid block (CRC and all) of one section. */
std::vector<uint8_t> block_of(const BlockSection &section);

/* The sections of a block that trailmark saved, copied (it is not
   validated again: parse_block does that where it matters). */
std::vector<BlockSection> sections_of(const std::vector<uint8_t> &block);

#endif
