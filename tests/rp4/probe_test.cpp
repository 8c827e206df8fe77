/* The file helpers and the native-end walk over real files. */
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "posix/faults.h"
#include "rp4/file_io.h"
#include "rp4/native_layout.h"
#include "tests/rp4/rp4_files.h"

using namespace rp4t;

namespace {

/* A file of `size` bytes made with ftruncate: sparse where the filesystem
   allows it, so large sizes cost nothing. */
bool make_sized_file(const std::string &path, unsigned long long size) {
    // O_TRUNC lets one path serve several sizes in turn. The large-file flag and ftruncate64 are
    // needed where off_t has 32 bits, for the size above 4 GiB.
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_LARGEFILE, 0644);
    if (fd < 0) return false;
    // The result is kept so that the descriptor is closed on failure as well.
    bool ok = ftruncate64(fd, (off64_t)size) == 0;
    close(fd);
    return ok;
}

// Holds at most one open handle. Opening another file closes the one before, so a handle returned
// by either helper is good only until the next open, and the tests must not close it themselves.
class Probe : public ::testing::Test {
protected:
    // The fault counters are global; a fault armed by an earlier test would otherwise fire here.
    void SetUp() override { k32_reset_faults(); }
    void TearDown() override {
        if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
    }
    // Reuses one file name, replacing the content each time, and leaves the handle to the fixture.
    HANDLE open_bytes(const Bytes &bytes) {
        write_file(dir_.file("f.rp4"), bytes);
        return open_path(dir_.file("f.rp4"));
    }
    HANDLE open_path(const std::string &path) {
        if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
        file_ = open_read(path);
        EXPECT_NE(file_, INVALID_HANDLE_VALUE) << path;
        return file_;
    }
    TempDir dir_;
    HANDLE file_ = INVALID_HANDLE_VALUE;
};

// The accepted range runs from 167596, the size of a base, to 134217728, both included. Outside it
// the answer is 0, the same as for a failed query.
TEST_F(Probe, FileSizeAcceptsOnlyTheRp4Range) {
    struct Case {
        unsigned long long size;
        uint32_t expected;
    } cases[] = {
        {0, 0},
        {167595, 0},
        {167596, 167596},
        {134217728, 134217728},
        {134217729, 0},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(make_sized_file(dir_.file("s"), c.size));
        EXPECT_EQ(file_size(open_path(dir_.file("s"))), c.expected) << c.size;
    }
}

/* The low 32 bits of this size are a valid RP4 size; only a test over all
   64 bits refuses it. */
TEST_F(Probe, FileSizeRefusesFourGibPlusABase) {
    // 4295134892 bytes; cut to 32 bits this is 167596, the smallest accepted size.
    const unsigned long long size = (1ull << 32) + 167596;
    std::string path = dir_.file("huge");
    if (!make_sized_file(path, size)) GTEST_SKIP() << "this filesystem cannot hold a sparse 4 GiB file";
    HANDLE f = open_path(path);
    LARGE_INTEGER seen;
    // Shows that the query works and returns the full size, so the 0 below can only come from the
    // range test.
    ASSERT_TRUE(GetFileSizeEx(f, &seen)) << "the size query itself must work on a 4 GiB file";
    ASSERT_EQ((unsigned long long)seen.QuadPart, size);
    EXPECT_EQ(file_size(f), 0u);
}

TEST_F(Probe, FileSizeFailsWhenTheQueryFails) {
    // Exactly a base in size, so without the fault the answer would not be 0.
    HANDLE f = open_bytes(Bytes(kBase, 0));
    k32_fail_nth(K32_SIZE, 1);
    EXPECT_EQ(file_size(f), 0u);
}

TEST_F(Probe, ReadExactWantsEveryByteInOneRead) {
    HANDLE f = open_bytes({1, 2, 3, 4, 5, 6, 7});
    uint8_t buf[8] = {};
    // Reading nothing succeeds and does not move the position: the next read still starts with
    // byte 1.
    EXPECT_EQ(read_exact(f, buf, 0), 1);
    EXPECT_EQ(read_exact(f, buf, 4), 1);
    EXPECT_EQ(0, memcmp(buf, "\x01\x02\x03\x04", 4));
    EXPECT_EQ(read_exact(f, buf, 4), 0) << "only 3 bytes remain";

    // Back to the start, where four bytes are available, so only the injected fault can fail the
    // next read.
    ASSERT_EQ(seek(f, 0), 1);
    // The counters run on since SetUp, so the next call is the current count plus one. A short
    // read is counted as a read.
    k32_fail_nth(K32_SHORT_READ, k32_calls(K32_READ) + 1);
    EXPECT_EQ(read_exact(f, buf, 4), 0);
    k32_fail_nth(K32_READ, k32_calls(K32_READ) + 1);
    // Even a read of zero bytes reaches the platform, and its failure is passed on.
    EXPECT_EQ(read_exact(f, buf, 0), 0);
}

TEST_F(Probe, SeekReportsWhereItLanded) {
    HANDLE f = open_bytes({10, 11, 12, 13, 14});
    uint8_t b = 0;
    ASSERT_EQ(seek(f, 3), 1);
    ASSERT_EQ(read_exact(f, &b, 1), 1);
    EXPECT_EQ(b, 13);
    k32_fail_nth(K32_SEEK, k32_calls(K32_SEEK) + 1);
    EXPECT_EQ(seek(f, 1), 0);
}

TEST_F(Probe, ReadWordIsLittleEndianAndLeavesTheValueOnFailure) {
    HANDLE f = open_bytes({0xFF, 0x01, 0x02, 0x03, 0x84, 0xEE});
    uint32_t v = 0xDEADBEEF;
    // Starts at an odd offset. The bytes 01 02 03 84 give 0x84030201, with the top bit set to show
    // that the value is not sign-extended.
    ASSERT_EQ(read_word(f, 1, &v), 1);
    EXPECT_EQ(v, 0x84030201u);
    uint8_t next = 0;
    ASSERT_EQ(read_exact(f, &next, 1), 1) << "the position is behind the word";
    EXPECT_EQ(next, 0xEE);

    v = 0xDEADBEEF;
    // The file has 6 bytes, so from offset 3 the word lacks one. The caller's value must not be
    // half overwritten.
    EXPECT_EQ(read_word(f, 3, &v), 0) << "3 bytes remain";
    EXPECT_EQ(v, 0xDEADBEEFu);
    k32_fail_nth(K32_SEEK, k32_calls(K32_SEEK) + 1);
    EXPECT_EQ(read_word(f, 0, &v), 0);
    EXPECT_EQ(v, 0xDEADBEEFu);
}

TEST_F(Probe, MatchesBufferComparesTheWholeBase) {
    Bytes base = make_base(0, 0, 0);
    HANDLE f = open_bytes(concat(base, {9, 9, 9}));
    EXPECT_EQ(matches_buffer(f, base.data(), 0), 1);
    EXPECT_EQ(matches_buffer(f, base.data(), kBase), 1);
    uint8_t next = 0;
    ASSERT_EQ(read_exact(f, &next, 1), 1);
    EXPECT_EQ(next, 9) << "the position is behind the last byte compared";

    // The first and last byte of the base, and both sides of the first 4096-byte chunk boundary.
    for (uint32_t at : {0u, 4095u, 4096u, kBase - 1}) {
        Bytes other = base;
        other[at] ^= 0x01;
        EXPECT_EQ(matches_buffer(f, other.data(), kBase), 0) << "difference at " << at;
    }
    // Matches the file for as long as the file lasts: it has three 9s behind the base and the
    // buffer four. Only the missing byte can cause the refusal.
    Bytes longer = concat(base, {9, 9, 9, 9});
    EXPECT_EQ(matches_buffer(f, longer.data(), (uint32_t)longer.size()), 0) << "file shorter than count";
}

TEST_F(Probe, MatchesBufferReadsFourKibChunks) {
    Bytes base = make_base(0, 0, 0);
    HANDLE f = open_bytes(base);
    k32_reset_faults();
    ASSERT_EQ(matches_buffer(f, base.data(), kBase), 1);
    // 40 * 4096 + 3756 = 167596, so the last chunk must be cut to what is left of the count.
    EXPECT_EQ(k32_calls(K32_READ), 41u) << "40 chunks of 4096 and one of 3756";
}

/* A file of layout bytes followed by junk; the native end is what the
   builder laid down. */
struct Layout {
    const char *name;
    Bytes native;  /* empty: the case gives the whole file and expects 0 */
    Bytes file;
};

// Works on a copy, so one base can serve several altered cases.
Bytes with_word(Bytes b, uint32_t at, uint32_t v) {
    put_u32(b, at, v);
    return b;
}

// Builds the table for the native-end walk. A good case may carry a tail, which must not move the
// end; a bad case has an empty native part, so its size of 0 is also the expected answer.
std::vector<Layout> layouts() {
    std::vector<Layout> v;
    auto ok = [&](const char *name, Bytes native, const Bytes &tail = {}) {
        // The file must be put together before native is moved from.
        Bytes file = concat(native, tail);
        v.push_back({name, std::move(native), std::move(file)});
    };
    auto bad = [&](const char *name, Bytes file) { v.push_back({name, {}, std::move(file)}); };

    Bytes plain = make_base(0, 0, 0);
    ok("base only", plain);
    ok("base with 100 bytes behind", plain, Bytes(100, 0x77));
    bad("header word 6307", with_word(plain, 0, 6307));
    bad("header word 6309", with_word(plain, 0, 6309));

    // In mode 4 the trailing word adds nothing, and a record count of 0 ends the content at the
    // base.
    ok("records: count 0, trailing word set", make_base(4, 0, 0xFFFFFFFF));
    ok("records: three", record_layout({0, 1, 500}), Bytes(30, 1));
    {
        std::vector<uint32_t> lens;
        // Lengths from 0 to 299 in mixed order: i = 23 gives 299 and i = 24 gives 12.
        for (uint32_t i = 0; i < 112; ++i) lens.push_back(i * 13 % 300);
        ok("records: 112", record_layout(lens));
        Bytes over = record_layout(lens);
        put_u32(over, kRecordCountAt, 113);
        // The 2000 zero bytes would hold a 113th record of length 0, so it is the limit of 112
        // that refuses the file, not a lack of data.
        bad("records: count 113", concat(over, Bytes(2000, 0)));
    }
    {
        Bytes head_short = make_base(4, 1, 0);
        // A record head takes 124 bytes; one is missing here.
        head_short.resize(kBase + kRecordHead - 1);
        bad("records: 123 bytes for a head", head_short);
        Bytes last_short = record_layout({10, 20});
        last_short.resize(last_short.size() - 1);
        bad("records: last data one byte short", last_short);
        Bytes huge = record_layout({8});
        // Added to the 124-byte head in 32 bits, this length wraps to 123, which would fit in the
        // 196 bytes behind the base. The bound has to be tested without that wrap.
        put_u32(huge, kBase, 0xFFFFFFFF);
        bad("records: length 0xFFFFFFFF", concat(huge, Bytes(64, 0)));
        Bytes second_head = record_layout({5});
        // The count promises a second record, but only 123 bytes follow the first, one too few for
        // a head.
        put_u32(second_head, kRecordCountAt, 2);
        bad("records: second head missing", concat(second_head, Bytes(123, 0)));
    }

    // The fixed part is 6312 bytes, so the smallest such file has 167596 + 6312 = 173908.
    ok("trailing: n 0", trailing_layout(0));
    Bytes trailing_short = trailing_layout(0);
    trailing_short.pop_back();
    bad("trailing: 173907 bytes", trailing_short);
    ok("trailing: n 5 exact", trailing_layout(5));
    ok("trailing: n 5 and 17 more bytes", trailing_layout(5), Bytes(17, 0xEE));
    {
        Bytes one_short = trailing_layout(5);
        one_short.pop_back();
        bad("trailing: n 5 one byte short", one_short);
        Bytes count_huge = trailing_layout(2);
        // The count is the last word of the fixed part. A value this large must not wrap into a
        // size that seems to fit.
        put_u32(count_huge, kBase + 6308, 0xFFFFFFFF);
        bad("trailing: n 0xFFFFFFFF", concat(count_huge, Bytes(200, 0)));
        /* Outside mode 4 the record count is not read. */
        ok("trailing: record count 113 ignored", make_base(5, 113, 0));
    }
    return v;
}

TEST_F(Probe, NativeEndOfEachLayout) {
    for (const Layout &c : layouts()) {
        HANDLE f = open_bytes(c.file);
        uint32_t size = file_size(f);
        // A size refused by file_size would make the walk return 0 for the wrong reason, so it is
        // checked first.
        ASSERT_EQ(size, c.file.size()) << c.name;
        EXPECT_EQ(rp4_native_end(f, size), (uint32_t)c.native.size()) << c.name;
    }
}

TEST_F(Probe, NativeEndOfAShortFileReadsNothing) {
    HANDLE f = open_bytes(Bytes(kBase - 1, 0));
    k32_reset_faults();
    EXPECT_EQ(rp4_native_end(f, kBase - 1), 0u);
    EXPECT_EQ(rp4_native_end(f, 0), 0u);
    // The size argument alone settles these cases, before the file is touched.
    EXPECT_EQ(k32_calls(K32_READ) + k32_calls(K32_SEEK), 0u);
}

/* Any failed seek or read on the walk gives 0, whichever it is. */
TEST_F(Probe, NativeEndFailsWithAnyFailedCall) {
    std::vector<uint32_t> lens = {3, 0, 40};
    // One file for each walk, through records and through a trailing block.
    Bytes files[] = {record_layout(lens), trailing_layout(4)};
    unsigned points = 0;
    for (const Bytes &bytes : files) {
        HANDLE f = open_bytes(bytes);
        k32_reset_faults();
        ASSERT_EQ(rp4_native_end(f, (uint32_t)bytes.size()), bytes.size());
        const k32_fault kinds[] = {K32_SEEK, K32_READ, K32_SHORT_READ};
        unsigned calls[3];
        for (int k = 0; k < 3; ++k) calls[k] = k32_calls(kinds[k]);
        // At most three reads plus one for each record, so the cost does not grow with the length
        // of the records' data.
        EXPECT_LE(k32_calls(K32_READ), 3u + lens.size());
        for (int k = 0; k < 3; ++k) {
            for (unsigned n = 1; n <= calls[k]; ++n, ++points) {
                // Puts the count back to zero, so n is the position of the call within this walk.
                k32_reset_faults();
                k32_fail_nth(kinds[k], n);
                EXPECT_EQ(rp4_native_end(f, (uint32_t)bytes.size()), 0u) << "kind " << kinds[k] << " call " << n;
            }
        }
    }
    // Catches loops that ran no case because the clean walk counted no calls.
    EXPECT_GT(points, 0u);
    RecordProperty("failure_points", (int)points);
}

}  // namespace
