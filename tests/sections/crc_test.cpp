/*
 * Checks the block checksum and the 32-bit little-endian helpers. The checksum is held against one
 * known value, then against zlib over seeded random buffers, so a failing round repeats on the
 * next run. The helpers write and read back at shifting offsets inside a buffer filled with a
 * guard byte.
 */
#include <gtest/gtest.h>

#include <random>

#include "sections/block.h"
#include "tests/sections/block_builder.h"

namespace {

TEST(MetaCrc, CheckValueAndEmptyInput) {
    const char text[] = "123456789";
    // The published check value of CRC-32/ISO-HDLC.
    EXPECT_EQ(rp4_meta_crc((const uint8_t *)text, 9), 0xCBF43926u);
    EXPECT_EQ(rp4_meta_crc((const uint8_t *)text, 0), 0u);
    EXPECT_EQ(rp4_meta_crc(nullptr, 0), 0u);
}

TEST(MetaCrc, MatchesZlibOnRandomBuffers) {
    std::mt19937 rng(7);
    Bytes pool(1 << 16);
    for (auto &b : pool) b = (uint8_t)rng();
    for (int round = 0; round < 3000; ++round) {
        // Any start (alignment plays no part) and any length, short ones often.
        size_t length = round % 3 ? rng() % 64 : rng() % 8192;
        // start is below pool size minus length, so start + length stays inside the pool; length
        // is at most 8191, so the divisor is never zero.
        size_t start = rng() % (pool.size() - length);
        const uint8_t *p = pool.data() + start;
        ASSERT_EQ(rp4_meta_crc(p, (uint32_t)length), zlib_crc(p, length))
            << "start " << start << " length " << length;
    }
}

TEST(MetaCrc, MatchesZlibOnALargestBlock) {
    std::mt19937 rng(11);
    Bytes block(0x100000 - 24);
    for (auto &b : block) b = (uint8_t)rng();
    EXPECT_EQ(rp4_meta_crc(block.data(), (uint32_t)block.size()), zlib_crc(block.data(), block.size()));
    Bytes ones(4096, 0xFF);
    EXPECT_EQ(rp4_meta_crc(ones.data(), (uint32_t)ones.size()), zlib_crc(ones.data(), ones.size()));
}

TEST(LittleEndianWords, AnyAddress) {
    uint8_t buf[11] = {};
    // The last offset, 6, writes bytes 6 to 9, so byte 10 remains a guard byte in every round.
    for (int offset = 0; offset < 7; ++offset) {
        std::fill(buf, buf + sizeof buf, 0xAA);
        rp4_put32(buf + offset, 0x12345678u);
        const uint8_t expect[4] = {0x78, 0x56, 0x34, 0x12};
        for (int i = 0; i < 11; ++i) {
            uint8_t want = (i >= offset && i < offset + 4) ? expect[i - offset] : 0xAA;
            EXPECT_EQ(buf[i], want) << offset << " " << i;
        }
        EXPECT_EQ(rp4_u32(buf + offset), 0x12345678u);
    }
    // Bytes with the high bit set would expose sign extension: 0x80 must fill bits 24 to 31 and
    // 0xFF bits 0 to 7 alone.
    const uint8_t high[4] = {0xFF, 0xFE, 0xFD, 0x80};
    EXPECT_EQ(rp4_u32(high), 0x80FDFEFFu);
}

}  // namespace
