#include <gtest/gtest.h>

#include <vector>

#include "engine/hex_match.h"

namespace {

struct MatchCase {
    const char *pattern;
    std::vector<uint8_t> bytes;
    int expected;
};

class HexMatch : public ::testing::TestWithParam<MatchCase> {};

TEST_P(HexMatch, MatchesAsTheNotationSays) {
    const MatchCase &c = GetParam();
    EXPECT_EQ(j5sdk_hex_match(c.bytes.data(), (uint32_t)c.bytes.size(), c.pattern), c.expected)
        << "pattern \"" << c.pattern << "\"";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HexMatch,
    ::testing::Values(
        MatchCase{"", {}, 1},                        // len 0 never reads the pattern
        MatchCase{"zz", {}, 1},
        MatchCase{"e8ef", {0xE8, 0xEF}, 1},          // separators and case do not matter
        MatchCase{"E8 EF", {0xE8, 0xEF}, 1},
        MatchCase{"e8-ef", {0xE8, 0xEF}, 1},
        MatchCase{"xe8 ef", {0xE8, 0xEF}, 1},        // x is no token
        MatchCase{"e\xff" "8 ef", {0xE8, 0xEF}, 1},  // high bytes skipped, even inside a pair
        MatchCase{"e?", {0x12}, 1},                  // one "?" makes the byte a wildcard
        MatchCase{"?e", {0x12}, 1},
        MatchCase{"??", {0x12}, 1},
        MatchCase{"e8", {0xE8, 0xEF}, 0},            // pattern ends at a high nibble
        MatchCase{"e8 e", {0xE8, 0x12}, 1},          // a lone high nibble accepts the last byte
        MatchCase{"e8 e", {0xE8, 0x12, 0x34}, 0},
        MatchCase{"e8 ef 00", {0xE8, 0xEF}, 1},      // surplus pattern ignored
        MatchCase{"e8 ee", {0xE8, 0xEF}, 0},
        MatchCase{"", {0x00}, 0}));

TEST(HexDigit, ValueOfEveryCharacter) {
    for (int c = 0; c < 256; ++c) {
        int expected = -1;
        if (c >= '0' && c <= '9') expected = c - '0';
        if (c >= 'a' && c <= 'f') expected = c - 'a' + 10;
        if (c >= 'A' && c <= 'F') expected = c - 'A' + 10;
        EXPECT_EQ(j5_hexv_(c), expected) << c;
    }
}

TEST(HexMatch, NeverReadsPastTheSite) {
    // The site is the last byte of a heap block: ASan would catch a read beyond it.
    std::vector<uint8_t> one{0xAB};
    EXPECT_EQ(j5sdk_hex_match(one.data(), 1, "ab cd ef"), 1);
}

}  // namespace
