/* reader-fuzz's cases (programs/kit/fuzz/reader_fuzz_cases.cpp): what a saved
   section turns into, and the block that carries a case to its reader,
   read back by trailmark's own parse_block. */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "sections/block.h"
#include "programs/kit/fuzz/reader_fuzz_cases.h"

namespace {

// Builds saved sections of a chosen length, turns each into a numbered run of fuzz cases, and
// checks properties of the whole run rather than single cases. Truncations are recognised by
// comparing a case with its section, not by its description. The block tests then pack a section
// with block_of and read it back twice, through parse_block and through sections_of.
BlockSection saved_of(uint32_t length, uint32_t format = 7) {
    BlockSection s{"my.notes", "1.2", format, {}};
    for (uint32_t i = 0; i < length; ++i) s.bytes.push_back((uint8_t)(i * 31 + 5));
    return s;
}

// fuzz_case gets the total as well as the index, because what a case holds depends on how many
// there are: a run of 5 is a spread of the fixed cases, not the first 5 of a run of 300.
std::vector<FuzzCase> cases_of(const BlockSection &s, uint32_t count, uint32_t seed) {
    std::vector<FuzzCase> out;
    for (uint32_t i = 0; i < count; ++i) out.push_back(fuzz_case(s, i, count, seed));
    return out;
}

// Only a strictly shorter case under the saved format counts, so an unchanged copy is no
// truncation. The size test also comes before std::equal, which would otherwise read past the
// saved bytes.
bool is_prefix(const FuzzCase &c, const BlockSection &s) {
    return c.format == s.format && c.bytes.size() < s.bytes.size() &&
           std::equal(c.bytes.begin(), c.bytes.end(), s.bytes.begin());
}

std::set<size_t> truncations(const std::vector<FuzzCase> &cases, const BlockSection &s) {
    std::set<size_t> lengths;
    for (const FuzzCase &c : cases)
        if (is_prefix(c, s)) lengths.insert(c.bytes.size());
    return lengths;
}

}  // namespace

TEST(ReaderFuzzCases, EveryTruncationUpTo64BytesWhateverTheSeed) {
    for (uint32_t length : {1u, 2u, 16u, 64u, 65u, 300u, 5000u}) {
        SCOPED_TRACE(length);
        BlockSection s = saved_of(length);
        for (uint32_t seed : {1u, 2u}) {
            std::set<size_t> cut = truncations(cases_of(s, 300, seed), s);
            // The cut must be shorter than the section: length 1 asks for nothing, 2 for a cut to
            // 1, 64 for 1 to 63, and from 65 on for 1 to 64.
            for (size_t n = 1; n < length && n <= 64; ++n) EXPECT_TRUE(cut.count(n)) << "no cut to " << n;
        }
    }
}

TEST(ReaderFuzzCases, LengthsAbove64AreSpreadUpToOneShortOfTheSaved) {
    BlockSection s = saved_of(5000);
    std::set<size_t> cut = truncations(cases_of(s, 300, 1), s);
    // upper_bound(64) is the first length greater than 64, and the set is sorted, so front and
    // back are the shortest and longest of these cuts.
    std::vector<size_t> above(cut.upper_bound(64), cut.end());
    EXPECT_GE(above.size(), 8u);
    EXPECT_EQ(above.back(), 4999u);
    EXPECT_LT(above.front(), 100u);
}

TEST(ReaderFuzzCases, NeighbouringFormatNumbersCarryTheSavedBytesAndNoCaseHasFormat0) {
    for (uint32_t format : {1u, 7u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(format);
        BlockSection s = saved_of(20, format);
        std::set<uint32_t> others;
        for (const FuzzCase &c : cases_of(s, 300, 3)) {
            EXPECT_NE(c.format, 0u) << c.made;
            if (c.format != format) {
                // A case changes the format or the bytes, never both.
                EXPECT_EQ(c.bytes, s.bytes) << c.made;
                others.insert(c.format);
            }
        }
        std::set<uint32_t> want;
        // Unsigned arithmetic wraps: 0xFFFFFFFF + 1 and 1 - 1 both give 0, which is dropped, so
        // these two formats have one neighbour each, while 7 has 6 and 8.
        for (uint32_t f : {format + 1, format - 1})
            if (f != 0) want.insert(f);
        EXPECT_EQ(others, want);
    }
}

TEST(ReaderFuzzCases, EveryCaseFitsABlockAndIsDescribed) {
    for (uint32_t length : {1u, 40u, FUZZ_LENGTH_MAX}) {
        SCOPED_TRACE(length);
        BlockSection s = saved_of(length);
        for (const FuzzCase &c : cases_of(s, length == FUZZ_LENGTH_MAX ? 40 : 300, 9)) {
            EXPECT_GE(c.bytes.size(), 1u);
            EXPECT_LE(c.bytes.size(), FUZZ_LENGTH_MAX);
            EXPECT_FALSE(c.made.empty());
        }
    }
}

TEST(ReaderFuzzCases, RandomCasesFollowTheSeedAndBitFlipsChangeOneBit) {
    BlockSection s = saved_of(48);
    std::vector<FuzzCase> a = cases_of(s, 300, 11), again = cases_of(s, 300, 11), other = cases_of(s, 300, 12);
    size_t differ = 0, flips = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].bytes, again[i].bytes);
        // Only cases drawn from the seed can differ here; the fixed ones are equal under both
        // seeds, so the count is held to a minimum and not to all 300.
        differ += a[i].bytes != other[i].bytes;
        if (a[i].made.find("flipped") == std::string::npos) continue;
        ++flips;
        // The loop below indexes both vectors with the same k, so a different size has to end the
        // test first.
        ASSERT_EQ(a[i].bytes.size(), s.bytes.size());
        int bits = 0;
        // XOR leaves a 1 for each changed bit, so 0x05 against 0x07 gives 0x02, one bit.
        for (size_t k = 0; k < s.bytes.size(); ++k) bits += __builtin_popcount(a[i].bytes[k] ^ s.bytes[k]);
        EXPECT_EQ(bits, 1) << a[i].made;
    }
    EXPECT_GT(differ, 100u);
    EXPECT_GT(flips, 50u);
}

TEST(ReaderFuzzCases, FewerCasesThanTheFixedOnesAreASpreadOfThem) {
    BlockSection s = saved_of(64);
    std::vector<FuzzCase> few = cases_of(s, 5, 1), other_seed = cases_of(s, 5, 2);
    std::set<std::string> made;
    for (size_t i = 0; i < few.size(); ++i) {
        made.insert(few[i].made);
        EXPECT_EQ(few[i].bytes, other_seed[i].bytes) << few[i].made;
    }
    EXPECT_EQ(made.size(), 5u);
}

TEST(ReaderFuzzBlock, TrailmarkAcceptsTheBlockAndTheCaseEndsIt) {
    for (uint32_t length : {1u, 300u, FUZZ_LENGTH_MAX}) {
        SCOPED_TRACE(length);
        BlockSection s = saved_of(length);
        std::vector<uint8_t> block = block_of(s);
        parsed_section parsed[SECTION_SLOTS];
        ASSERT_EQ(parse_block(block.data(), (uint32_t)block.size(), parsed), 1u);
        EXPECT_STREQ(parsed[0].name, "my.notes");
        EXPECT_STREQ(parsed[0].version, "1.2");
        EXPECT_EQ(parsed[0].format, 7u);
        // The section's data ends exactly where the block does, so a reader that runs past its
        // view also leaves the block. parsed points into block, which must outlive it.
        EXPECT_EQ(parsed[0].data + parsed[0].length, block.data() + block.size());
        EXPECT_TRUE(std::equal(s.bytes.begin(), s.bytes.end(), parsed[0].data));

        std::vector<BlockSection> back = sections_of(block);
        ASSERT_EQ(back.size(), 1u);
        EXPECT_EQ(back[0].name, s.name);
        EXPECT_EQ(back[0].version, s.version);
        EXPECT_EQ(back[0].format, s.format);
        EXPECT_EQ(back[0].bytes, s.bytes);
    }
}

TEST(ReaderFuzzBlock, SectionsOfStopsAtALengthThatLeavesTheBlock) {
    std::vector<uint8_t> block = block_of(saved_of(10));
    // The section's stored length lies at offset 92. Raising it from 10 to 11 claims one byte more
    // than the block has.
    rp4_put32(&block[24 + 68], 11);
    EXPECT_TRUE(sections_of(block).empty());
    // 50 bytes end before offset 92, so now the length field itself is cut off.
    block.resize(50);
    EXPECT_TRUE(sections_of(block).empty());
}
