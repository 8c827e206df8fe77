// trailmark_bytes.h: the byte layout it writes, and what a reader or
// writer does at the edge of its buffer. Buffers are heap blocks of exactly
// the size under test, so AddressSanitizer reports any access past them.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "trailmark_bytes.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct ExactBuffer {
    explicit ExactBuffer(const Bytes &bytes) : size(bytes.size()), data(new uint8_t[size ? size : 1]) {
        if (size) std::memcpy(data, bytes.data(), size);
    }
    explicit ExactBuffer(size_t n, uint8_t fill) : size(n), data(new uint8_t[n ? n : 1]) { std::memset(data, fill, n); }
    ~ExactBuffer() { delete[] data; }
    ExactBuffer(const ExactBuffer &) = delete;
    ExactBuffer &operator=(const ExactBuffer &) = delete;
    Bytes bytes() const { return Bytes(data, data + size); }
    size_t size;
    uint8_t *data;
};

// One value of each kind: how it is written, the bytes it must give, and
// how a reader checks it comes back the same.
struct Field {
    const char *what;
    std::function<void(j5_byte_writer *)> put;
    Bytes bytes;
    std::function<bool(j5_byte_reader *)> get_matches;
};

const std::vector<Field> &fields() {
    static const std::vector<Field> table = {
        {"u8 0xAB", [](j5_byte_writer *w) { j5_put_u8(w, 0xAB); }, {0xAB},
         [](j5_byte_reader *r) { return j5_get_u8(r) == 0xAB; }},
        {"u16 0x1234", [](j5_byte_writer *w) { j5_put_u16(w, 0x1234); }, {0x34, 0x12},
         [](j5_byte_reader *r) { return j5_get_u16(r) == 0x1234; }},
        {"u32 0x01020304", [](j5_byte_writer *w) { j5_put_u32(w, 0x01020304u); }, {4, 3, 2, 1},
         [](j5_byte_reader *r) { return j5_get_u32(r) == 0x01020304u; }},
        {"u64 0x0102030405060708", [](j5_byte_writer *w) { j5_put_u64(w, 0x0102030405060708ull); },
         {8, 7, 6, 5, 4, 3, 2, 1}, [](j5_byte_reader *r) { return j5_get_u64(r) == 0x0102030405060708ull; }},
        {"i8 -128", [](j5_byte_writer *w) { j5_put_i8(w, -128); }, {0x80},
         [](j5_byte_reader *r) { return j5_get_i8(r) == -128; }},
        {"i16 -2", [](j5_byte_writer *w) { j5_put_i16(w, -2); }, {0xFE, 0xFF},
         [](j5_byte_reader *r) { return j5_get_i16(r) == -2; }},
        {"i32 min", [](j5_byte_writer *w) { j5_put_i32(w, INT32_MIN); }, {0, 0, 0, 0x80},
         [](j5_byte_reader *r) { return j5_get_i32(r) == INT32_MIN; }},
        {"i64 -1", [](j5_byte_writer *w) { j5_put_i64(w, -1); }, Bytes(8, 0xFF),
         [](j5_byte_reader *r) { return j5_get_i64(r) == -1; }},
        {"i64 max", [](j5_byte_writer *w) { j5_put_i64(w, INT64_MAX); },
         {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}, [](j5_byte_reader *r) { return j5_get_i64(r) == INT64_MAX; }},
        {"f32 1.0", [](j5_byte_writer *w) { j5_put_f32(w, 1.0f); }, {0, 0, 0x80, 0x3F},
         [](j5_byte_reader *r) { return j5_get_f32(r) == 1.0f; }},
        {"f64 -2.5", [](j5_byte_writer *w) { j5_put_f64(w, -2.5); }, {0, 0, 0, 0, 0, 0, 0x04, 0xC0},
         [](j5_byte_reader *r) { return j5_get_f64(r) == -2.5; }},
        {"bytes", [](j5_byte_writer *w) { j5_put_bytes(w, "xyz", 3); }, {'x', 'y', 'z'},
         [](j5_byte_reader *r) {
             char out[3];
             j5_get_bytes(r, out, 3);
             return std::memcmp(out, "xyz", 3) == 0;
         }},
        {"string \"ab\"", [](j5_byte_writer *w) { j5_put_string(w, "ab"); }, {2, 0, 0, 0, 'a', 'b'},
         [](j5_byte_reader *r) {
             char out[3];
             return j5_get_string(r, out, sizeof out) == 2 && std::string(out) == "ab";
         }},
        {"empty string", [](j5_byte_writer *w) { j5_put_string(w, ""); }, {0, 0, 0, 0},
         [](j5_byte_reader *r) {
             char out[1] = {'x'};
             return j5_get_string(r, out, sizeof out) == 0 && out[0] == '\0' && !r->failed;
         }},
        {"run of 2", [](j5_byte_writer *w) { j5_put_run(w, "\x00\x01", 2); }, {2, 0, 0, 0, 0, 1},
         [](j5_byte_reader *r) {
             const uint8_t *p = nullptr;
             return j5_get_run(r, &p) == 2 && p != nullptr && p[0] == 0 && p[1] == 1;
         }},
    };
    return table;
}

TEST(Bytes, EachValueHasItsLittleEndianLayoutAndComesBack) {
    for (const Field &f : fields()) {
        ExactBuffer buffer(f.bytes.size(), 0xEE);
        j5_byte_writer w = j5_writer(buffer.data, (uint32_t)buffer.size);
        f.put(&w);
        EXPECT_EQ(j5_written(&w), f.bytes.size()) << f.what;
        EXPECT_EQ(buffer.bytes(), f.bytes) << f.what;

        j5_byte_reader r = j5_reader(buffer.data, (uint32_t)buffer.size);
        EXPECT_TRUE(f.get_matches(&r)) << f.what;
        EXPECT_FALSE(r.failed) << f.what;
        EXPECT_EQ(j5_left(&r), 0u) << f.what;
    }
}

// One byte short: the writer writes nothing of the value, fails, and from
// then on refuses even what would fit; j5_written gives 0.
TEST(Bytes, AWriteThatDoesNotFitWritesNothingAndTheWriterReturnsZero) {
    for (const Field &f : fields()) {
        const size_t short_by_one = f.bytes.size() - 1;
        ExactBuffer buffer(short_by_one + 1, 0xEE);
        j5_byte_writer w = j5_writer(buffer.data, (uint32_t)short_by_one);
        f.put(&w);
        EXPECT_TRUE(w.failed) << f.what;
        j5_put_u8(&w, 1);
        EXPECT_EQ(j5_written(&w), 0u) << f.what;
        EXPECT_EQ(buffer.bytes(), Bytes(short_by_one + 1, 0xEE)) << f.what << ": wrote into a buffer it had no room in";
    }
}

// What a section writer returns once anything failed is 0, never the bytes
// it got in before: a partial section would reach the file. Each row writes
// something that fits, then something that does not, then tries again.
TEST(Bytes, AWriterThatFailedAfterWritingReturnsZero) {
    struct Case {
        const char *what;
        uint32_t capacity;
        std::function<void(j5_byte_writer *)> overflow;
    };
    const Case cases[] = {
        {"a value", 6, [](j5_byte_writer *w) { j5_put_u32(w, 1); }},
        {"a run", 10, [](j5_byte_writer *w) { j5_put_run(w, "12345", 5); }},
        {"a string", 8, [](j5_byte_writer *w) { j5_put_string(w, "abc"); }},
    };
    for (const Case &c : cases) {
        ExactBuffer buffer(c.capacity, 0xEE);
        j5_byte_writer w = j5_writer(buffer.data, c.capacity);
        j5_put_u32(&w, 0x01020304u);
        ASSERT_EQ(j5_written(&w), 4u) << c.what;
        c.overflow(&w);
        EXPECT_TRUE(w.failed) << c.what;
        EXPECT_EQ(j5_written(&w), 0u) << c.what << ": the partial section would be saved";
        j5_put_run(&w, "", 0);  // fits, yet a failed writer stays failed
        j5_put_u8(&w, 1);
        EXPECT_EQ(j5_written(&w), 0u) << c.what;
        EXPECT_EQ(w.pos, 4u) << c.what << ": wrote after failing";
    }
}

// A writer over no buffer (null data, whatever capacity is claimed) has no
// room: the first write fails it and nothing is dereferenced.
TEST(Bytes, AWriterOverNullDataHasNoRoom) {
    j5_byte_writer w = j5_writer(nullptr, 100);
    EXPECT_EQ(w.capacity, 0u);
    j5_put_bytes(&w, "", 0);  // nothing to write fits even here
    EXPECT_FALSE(w.failed);
    j5_put_u8(&w, 1);
    EXPECT_TRUE(w.failed);
    EXPECT_EQ(j5_written(&w), 0u);
}

// Reading zero bytes is no read past the end: it leaves the reader as it
// was and the output untouched, even over a null buffer.
TEST(Bytes, AZeroLengthReadChangesNothing) {
    uint8_t out[1] = {0x5A};
    ExactBuffer buffer(Bytes{7});
    j5_byte_reader r = j5_reader(buffer.data, 1);
    j5_get_bytes(&r, out, 0);
    j5_skip(&r, 0);
    EXPECT_FALSE(r.failed);
    EXPECT_EQ(r.pos, 0u);
    EXPECT_EQ(out[0], 0x5A);
    EXPECT_EQ(j5_get_u8(&r), 7u);

    j5_byte_reader none = j5_reader(nullptr, 0);
    j5_get_bytes(&none, out, 0);
    EXPECT_FALSE(none.failed);
    EXPECT_EQ(out[0], 0x5A);
}

// One byte short: the reader gives zeros (an empty string, no run), fails,
// and every later read gives zeros too.
TEST(Bytes, AReadPastTheEndGivesZerosAndStaysFailed) {
    for (const Field &f : fields()) {
        Bytes cut(f.bytes.begin(), f.bytes.end() - 1);
        ExactBuffer buffer(cut);
        j5_byte_reader r = j5_reader(buffer.data, (uint32_t)buffer.size);
        EXPECT_FALSE(f.get_matches(&r)) << f.what;
        EXPECT_TRUE(r.failed) << f.what;
        EXPECT_EQ(j5_left(&r), 0u) << f.what;

        ExactBuffer again(f.bytes);
        j5_byte_reader late = j5_reader(again.data, (uint32_t)again.size);
        late.failed = 1;
        EXPECT_FALSE(f.get_matches(&late)) << f.what << ": a failed reader still read";
    }
}

TEST(Bytes, FailedReadsGiveZeroOfEveryKind) {
    j5_byte_reader r = j5_reader(nullptr, 100);  // an absent section: no bytes at all
    EXPECT_EQ(j5_left(&r), 0u);
    EXPECT_EQ(j5_get_u8(&r), 0u);
    EXPECT_EQ(j5_get_u16(&r), 0u);
    EXPECT_EQ(j5_get_u32(&r), 0u);
    EXPECT_EQ(j5_get_u64(&r), 0u);
    EXPECT_EQ(j5_get_i8(&r), 0);
    EXPECT_EQ(j5_get_i16(&r), 0);
    EXPECT_EQ(j5_get_i32(&r), 0);
    EXPECT_EQ(j5_get_i64(&r), 0);
    EXPECT_EQ(j5_get_f32(&r), 0.0f);
    EXPECT_EQ(j5_get_f64(&r), 0.0);
    uint8_t out[4] = {1, 2, 3, 4};
    j5_get_bytes(&r, out, sizeof out);
    EXPECT_EQ(Bytes(out, out + 4), Bytes(4, 0));
    const uint8_t *run = out;
    EXPECT_EQ(j5_get_run(&r, &run), 0u);
    EXPECT_EQ(run, nullptr);
    EXPECT_TRUE(r.failed);
}

// The length in front of a string or run is the number a reader must not
// trust: each row is a buffer that lies about it, or a string this reader
// cannot hold.
TEST(Bytes, StringsAndRunsThatDoNotFitFailTheReader) {
    struct Case {
        const char *what;
        Bytes bytes;
        uint32_t out_size;
    };
    const Case cases[] = {
        {"length beyond the buffer", {5, 0, 0, 0, 'a', 'b'}, 16},
        {"length 0xFFFFFFFF", {0xFF, 0xFF, 0xFF, 0xFF, 'a'}, 16},
        {"length cut short", {2, 0}, 16},
        {"string as long as the output", {3, 0, 0, 0, 'a', 'b', 'c'}, 3},
        {"output of size 0", {0, 0, 0, 0}, 0},
        {"NUL inside the string", {3, 0, 0, 0, 'a', 0, 'c'}, 16},
    };
    for (const Case &c : cases) {
        ExactBuffer buffer(c.bytes);
        j5_byte_reader r = j5_reader(buffer.data, (uint32_t)buffer.size);
        char out[16] = "untouched";
        EXPECT_EQ(j5_get_string(&r, out, c.out_size), 0u) << c.what;
        EXPECT_TRUE(r.failed) << c.what;
        if (c.out_size > 0) EXPECT_STREQ(out, "") << c.what;

        j5_byte_reader runs = j5_reader(buffer.data, (uint32_t)buffer.size);
        const uint8_t *p = nullptr;
        uint32_t n = j5_get_run(&runs, &p);
        if (runs.failed) EXPECT_EQ(n, 0u) << c.what;
        else EXPECT_TRUE(p >= buffer.data && p + n <= buffer.data + buffer.size) << c.what;
    }
}

// A run is all or nothing: when its length fits but its bytes do not, not
// even the length is written.
TEST(Bytes, ARunThatDoesNotFitLeavesNoLengthBehind) {
    ExactBuffer buffer(8, 0xEE);
    j5_byte_writer w = j5_writer(buffer.data, 8);
    j5_put_run(&w, "12345", 5);
    EXPECT_TRUE(w.failed);
    EXPECT_EQ(w.pos, 0u);
    EXPECT_EQ(buffer.bytes(), Bytes(8, 0xEE));
}

// What an older build does with a newer build's record: reads the fields
// it knows and skips the rest by the record's length.
TEST(Bytes, AnOlderReaderSkipsWhatANewerWriterAdded) {
    uint8_t buffer[64];
    j5_byte_writer w = j5_writer(buffer, sizeof buffer);
    j5_put_u32(&w, 4 + 8 + 2);  // the record's length: an older field, two newer ones
    j5_put_u32(&w, 7);
    j5_put_f64(&w, 1.5);
    j5_put_u16(&w, 9);
    j5_put_u32(&w, 0xC0FFEEu);  // the next record
    ASSERT_EQ(j5_written(&w), 4u + 14u + 4u);

    j5_byte_reader r = j5_reader(buffer, j5_written(&w));
    uint32_t length = j5_get_u32(&r);
    const uint32_t start = r.pos;
    EXPECT_EQ(j5_get_u32(&r), 7u);
    j5_skip(&r, length - (r.pos - start));
    EXPECT_EQ(j5_get_u32(&r), 0xC0FFEEu);
    EXPECT_FALSE(r.failed);
}

}  // namespace
