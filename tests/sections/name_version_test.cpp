/* The bytes a section name may hold and the version strings registration
   accepts. */
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "sections/registry.h"

namespace {

// Tries 256 byte values in three forms: as they are, with bit 8 set, and with the upper 24 bits
// set. For c = 0 find returns npos, since the string's terminator is not part of the searched
// text.
TEST(SectionIdChar, ExactlyLowerCaseDigitsHyphenFullStopUnderscore) {
    const std::string allowed = "abcdefghijklmnopqrstuvwxyz0123456789-._";
    for (int c = 0; c < 256; ++c) {
        bool expected = allowed.find((char)c) != std::string::npos;
        EXPECT_EQ(rp4_id_char(c), expected ? 1 : 0) << c;
        // Only the low byte counts.
        EXPECT_EQ(rp4_id_char(c + 0x100), expected ? 1 : 0) << c;
        // This is the form a negative signed char takes when widened: 0x80 becomes 0xFFFFFF80,
        // that is -128.
        EXPECT_EQ(rp4_id_char((int)(c | 0xFFFFFF00u)), expected ? 1 : 0) << c;
    }
}

// a, b and c are compared only when ok is 1; in rejected rows they are just filler.
struct VersionCase {
    const char *text;
    int ok;
    uint32_t a, b, c;
};

// Components left out must come back as 0, and leading zeros do not count towards size. The edge
// is approached from two sides: 4294967296 passes 32 bits when its last digit is added to
// 4294967290, while 4294967300 already passes it when 429496730 is multiplied by ten.
const VersionCase kVersions[] = {
    {"0", 1, 0, 0, 0},
    {"1", 1, 1, 0, 0},
    {"1.2", 1, 1, 2, 0},
    {"1.2.3", 1, 1, 2, 3},
    {"007.0010.00", 1, 7, 10, 0},
    {"4294967295", 1, 4294967295u, 0, 0},
    {"4294967295.4294967295.4294967295", 1, 4294967295u, 4294967295u, 4294967295u},
    {"00000000004294967295", 1, 4294967295u, 0, 0},
    {"4294967290", 1, 4294967290u, 0, 0},
    {"4294967296", 0, 0, 0, 0},
    {"4294967300", 0, 0, 0, 0},
    {"42949672950", 0, 0, 0, 0},
    {"99999999999", 0, 0, 0, 0},
    {"1.2.4294967296", 0, 0, 0, 0},
    {"", 0, 0, 0, 0},
    {".", 0, 0, 0, 0},
    {".1", 0, 0, 0, 0},
    {"1.", 0, 0, 0, 0},
    {"1..2", 0, 0, 0, 0},
    {"1.2.3.", 0, 0, 0, 0},
    {"1.2.3.4", 0, 0, 0, 0},
    {"a", 0, 0, 0, 0},
    {"1a", 0, 0, 0, 0},
    {"1.2b", 0, 0, 0, 0},
    {" 1", 0, 0, 0, 0},
    {"1 ", 0, 0, 0, 0},
    {"+1", 0, 0, 0, 0},
    {"-1", 0, 0, 0, 0},
    {"1,2", 0, 0, 0, 0},
};

TEST(VersionParse, ShapeAndThirtyTwoBitEdge) {
    for (const VersionCase &v : kVersions) {
        // Nonzero starting values expose a component that was never written: for "1" the parser
        // has to replace 222 and 333 with 0.
        uint32_t out[3] = {111, 222, 333};
        EXPECT_EQ(j5_version_parse(v.text, out), v.ok) << '"' << v.text << '"';
        if (v.ok) {
            EXPECT_EQ(out[0], v.a) << v.text;
            EXPECT_EQ(out[1], v.b) << v.text;
            EXPECT_EQ(out[2], v.c) << v.text;
        }
    }
}

TEST(VersionParse, NullOrEmptyLeavesTheOutputs) {
    // Distinct values show which output was touched if the parser writes before it rejects.
    uint32_t out[3] = {111, 222, 333};
    EXPECT_EQ(j5_version_parse(nullptr, out), 0);
    EXPECT_EQ(j5_version_parse("", out), 0);
    EXPECT_EQ(out[0], 111u);
    EXPECT_EQ(out[1], 222u);
    EXPECT_EQ(out[2], 333u);
}

/* Random dotted numbers near the 32-bit edge, judged by strtoull. */
TEST(VersionParse, AgreesWithStrtoullOnRandomComponents) {
    // The fixed seed gives the same sequence on every run, so a failure can be repeated.
    std::mt19937 rng(20240611);
    const char *near_edge[] = {"4294967295", "4294967296", "4294967294", "4294967305", "0", "65536"};
    for (int round = 0; round < 5000; ++round) {
        int parts = 1 + (int)(rng() % 4);
        std::string text;
        // Four components make the text invalid whatever their values.
        bool ok = parts <= 3;
        uint32_t expect[3] = {0, 0, 0};
        for (int i = 0; i < parts; ++i) {
            std::string digits;
            if (rng() % 3 == 0) {
                digits = near_edge[rng() % 6];
            } else {
                // At most 11 digits, so the value fits in 64 bits and strtoull does not saturate.
                int n = 1 + (int)(rng() % 11);
                for (int k = 0; k < n; ++k) digits += (char)('0' + rng() % 10);
            }
            // Base 10 is explicit because base 0 would read a leading zero as octal.
            unsigned long long value = std::strtoull(digits.c_str(), nullptr, 10);
            if (value > 0xFFFFFFFFull) ok = false;
            // expect has three entries, so a fourth component is skipped. A value cut to 32 bits
            // here does no harm, as ok is already false and expect is not compared.
            if (i < 3) expect[i] = (uint32_t)value;
            text += (i ? "." : "") + digits;
        }
        uint32_t out[3];
        ASSERT_EQ(j5_version_parse(text.c_str(), out), ok ? 1 : 0) << text;
        if (ok) {
            EXPECT_EQ(out[0], expect[0]) << text;
            EXPECT_EQ(out[1], expect[1]) << text;
            EXPECT_EQ(out[2], expect[2]) << text;
        }
    }
}

}  // namespace
