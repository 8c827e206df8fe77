/*
 * Runs GST files through the calls a host makes: a probe buffers the file and shows its block to
 * the readers, a copy hands out the native bytes, and a commit delivers the block again and frees
 * the buffer. Test files are native bytes, 6312 plus 18 per record, with a metadata block behind
 * them. Readers log what they receive in reader_calls() and answer from reader_result, while
 * native_gst_input shows whether a buffer is held. The later tests call load_gst directly on a
 * block in memory. This state is global, so the fixture resets the callbacks around each test, and
 * tests clear the log between phases.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "gst/load.h"
#include "host/winapi.h"
#include "posix/faults.h"
#include "tests/gst/gst_files.h"
#include "tests/support/watch_log.h"

namespace {

const Bytes kMagic = {'J', '5', 'R', 'P', 'M', 'E', 'T', 'A'};

class GstLoad : public ::testing::Test {
protected:
    FakeHost host;
    TempDir dir;
    Bytes alpha = pattern(40, 1);
    // Only "alpha" matches a registered reader. "zeta" has none and "beta" has no section here, so
    // a good delivery is two calls: reader 0 present, reader 1 absent.
    Bytes block = meta_block({{"alpha", "3.1", 12, alpha}, {"zeta", "1", 2, pattern(9, 2)}});

    void SetUp() override {
        reset_callbacks();
        // The last argument is the index the reader reports in ReaderCall::reader and the slot of
        // its answer in reader_result.
        register_gst("alpha", 12, -1, 0);
        register_gst("beta", 5, -1, 1);
    }
    void TearDown() override { reset_callbacks(); }

    std::string put(const std::string &name, const Bytes &bytes) {
        std::string path = dir.file(name);
        write_file(path, bytes);
        return path;
    }
    int32_t probe(const Bytes &file) { return gst_probe_native(put("load.gst", file).c_str()); }

    /* Every reader got STATUS_ABSENT with no view at the commit, with the
       host's pointers. */
    void expect_absent_commit() {
        ASSERT_EQ(2u, reader_calls().size());
        for (int i = 0; i < 2; ++i) {
            const ReaderCall &c = reader_calls()[i];
            EXPECT_EQ(i, c.reader);
            EXPECT_EQ(STATUS_ABSENT, c.status);
            EXPECT_FALSE(c.has_view);
            EXPECT_EQ(1, c.commit);
            EXPECT_EQ(host.at(HOST_GST_TARGET), c.native);
            EXPECT_EQ(host.at(HOST_GST_TARGET_TAIL), c.tail);
        }
    }
};

// Keeps head as it is and pads it with 0x5A up to total bytes, so a magic at the end of head stays
// in place while the file grows to an exact size.
Bytes filled(Bytes head, size_t total) {
    head.resize(total, 0x5A);
    return head;
}

struct ProbeCase {
    const char *what;
    Bytes file;
    int32_t expect;
};

std::vector<ProbeCase> probe_cases() {
    Bytes block = meta_block({{"alpha", "1", 12, pattern(30, 4)}});
    Bytes bad_crc = block;
    // Byte 20 lies in the 24-byte block header but behind the 8-byte magic. The block is therefore
    // still recognised, and the answer is -1 rather than 0.
    bad_crc[20] ^= 1;
    Bytes wrong_magic = block;
    wrong_magic[7] = 'B';
    // The two headers take 24 + 72 bytes, so 1048480 bytes of data make the block exactly 1048576
    // bytes.
    Bytes huge = meta_block({{"alpha", "1", 12, pattern(1048576 - 24 - 72, 6)}});
    // A positive answer is the native size, 0 means the file is treated as having no block, and -1
    // means a block was found but refused. The largest accepted file is 6312 + 18 * 14400 +
    // 1048576 = 1314088 bytes; one byte more gives 0 even with a magic in place. A block of
    // 1048577 bytes behind no records makes a file of only 1054889 bytes, which passes the file
    // limit and fails the block limit, hence -1.
    return {
        {"6319 bytes", cat(gst_native(0), Bytes(kMagic.begin(), kMagic.end() - 1)), 0},
        {"6320 bytes: an 8-byte block", cat(gst_native(0), kMagic), -1},
        {"1314088 bytes: 14400 records and a 1 MiB block", cat(gst_native(14400), huge), 265512},
        {"1314089 bytes", filled(cat(gst_native(0), kMagic), 1314089), 0},
        {"1314089 bytes holding 14400 records and a block", cat(cat(gst_native(14400), huge), {0}), 0},
        {"no records", cat(gst_native(0), block), 6312},
        {"n = 14401", cat(gst_native(14401), block), 0},
        {"one byte short of 6320 + 18n", cat(gst_native(10), Bytes(kMagic.begin(), kMagic.end() - 1)), 0},
        {"no magic behind the records", cat(gst_native(10), wrong_magic), 0},
        {"magic one byte late", cat(cat(gst_native(10), {0}), block), 0},
        {"plain file", gst_native(10), 0},
        {"block of 1048577 bytes", filled(cat(gst_native(0), kMagic), 1054889), -1},
        {"header word 6307", cat(gst_native(10, 3, 6307), block), -1},
        {"header word 6309", cat(gst_native(10, 3, 6309), block), -1},
        {"17 at 4416", cat(gst_native(10, 17), block), -1},
        {"16 at 4416", cat(gst_native(10, 16), block), 6312 + 180},
        {"checksum mismatch", cat(gst_native(10), bad_crc), -1},
        {"block one byte short", cat(gst_native(10), Bytes(block.begin(), block.end() - 1)), -1},
    };
}

TEST_F(GstLoad, ProbeOutcomes) {
    for (const ProbeCase &c : probe_cases()) {
        SCOPED_TRACE(c.what);
        reader_calls().clear();
        std::string path = put("case.gst", c.file);
        EXPECT_EQ(c.expect, gst_probe_native(path.c_str()));
        // Both 0 and -1 must leave nothing buffered. A positive answer must leave exactly one heap
        // block, even after an earlier accepted case, because a new probe drops the old buffer.
        bool accepted = c.expect > 0;
        EXPECT_EQ(accepted, native_gst_input != nullptr);
        EXPECT_EQ(accepted ? 1 : 0, k32_live_heap_blocks());
        // Readers look only at a block that parses.
        EXPECT_EQ(accepted ? 2u : 0u, reader_calls().size());
        // The probe must not alter the file, whatever it answers.
        EXPECT_EQ(c.file, read_file(path));
    }
}

// Only the count and the magic are read until a usable block is known to be
// there; then the whole file is read once into one buffer.
TEST_F(GstLoad, ProbeReadsTheWholeFileOnlyForAUsableBlock) {
    struct Case {
        const char *what;
        Bytes file;
        int32_t expect;
        unsigned reads, allocations;
    } cases[] = {
        {"other bytes behind the records", cat(gst_native(3), pattern(500, 1)), 0, 2, 0},
        {"block of 1048577 bytes", filled(cat(gst_native(0), kMagic), 1054889), -1, 2, 0},
        {"usable block", cat(gst_native(3), block), (int32_t)native_length(3), 3, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = put("case.gst", c.file);
        // The counters restart after the file is written, so they cover this case's probe alone.
        // Two reads are the count and the magic; the third is the whole file.
        k32_reset_faults();
        EXPECT_EQ(c.expect, gst_probe_native(path.c_str()));
        EXPECT_EQ(c.reads, k32_calls(K32_READ));
        EXPECT_EQ(c.allocations, k32_calls(K32_HEAP_ALLOC));
    }
}

// Neither a missing path nor a folder counts as a refusal: the answer is 0, not -1, and no heap
// block is left behind.
TEST_F(GstLoad, ProbeOfAMissingFileOrAFolderLeavesTheSizeToTheHost) {
    EXPECT_EQ(0, gst_probe_native(dir.file("missing.gst").c_str()));
    EXPECT_EQ(0, gst_probe_native(dir.path().c_str()));
    EXPECT_EQ(0, k32_live_heap_blocks());
}

TEST_F(GstLoad, ProbePhaseShowsReadersTheBufferedFile) {
    Bytes file = cat(gst_native(7), block);
    // Seven records give 6312 + 7 * 18 = 6438 native bytes, so the block starts at offset 6438 of
    // the buffer and alpha's data at 6438 + 96 = 6534.
    const uint32_t native = native_length(7);
    ASSERT_EQ((int32_t)native, probe(file));
    ASSERT_NE(nullptr, native_gst_input);
    EXPECT_EQ(0, std::memcmp(native_gst_input, file.data(), file.size()));

    ASSERT_EQ(2u, reader_calls().size());
    const ReaderCall &a = reader_calls()[0], &b = reader_calls()[1];
    EXPECT_EQ(STATUS_PRESENT, a.status);
    EXPECT_EQ("3.1", a.version);
    EXPECT_EQ(12u, a.format);
    EXPECT_EQ(alpha, a.data);
    // The view points into the buffered block: its first section's data
    // follows the 24-byte block header and the 72-byte section header.
    EXPECT_EQ(native_gst_input + native + 24 + 72, a.data_at);
    EXPECT_EQ(STATUS_ABSENT, b.status);
    EXPECT_FALSE(b.has_view);
    // During the probe, native and tail point into the buffered file. The host's own target
    // addresses appear only at the commit, so a reader has to use the pointers it is given and not
    // keep them from one phase to the next.
    for (const ReaderCall &c : reader_calls()) {
        EXPECT_EQ(0, c.commit);
        EXPECT_EQ((void *)native_gst_input, c.native);
        EXPECT_EQ((void *)(native_gst_input + kTailAt), c.tail);
    }
}

TEST_F(GstLoad, ReaderVetoInTheProbePhase) {
    register_gst("gamma", 1, -1, 2);
    // Reader 1 refuses although its section is absent, and that is enough to refuse the file.
    // Reader 2 is still called, since a refusal does not cut the round short.
    reader_result[1] = 0;
    EXPECT_EQ(-1, probe(cat(gst_native(7), block)));
    ASSERT_EQ(3u, reader_calls().size());
    EXPECT_EQ(2, reader_calls()[2].reader);
    // After a veto the pointer and both sizes go back to zero together, so the copy that follows
    // finds nothing to serve and returns 0.
    EXPECT_EQ(nullptr, native_gst_input);
    EXPECT_EQ(0u, native_gst_bytes);
    EXPECT_EQ(0u, native_gst_meta);
    EXPECT_EQ(0, k32_live_heap_blocks());
    uint8_t dest[16] = {};
    EXPECT_EQ(0, gst_copy_native(dest));
}

TEST_F(GstLoad, CopyServesExactlyTheNativeBytes) {
    for (uint32_t records : {0u, 3u, 14400u}) {
        SCOPED_TRACE(records);
        Bytes native = gst_native(records);
        ASSERT_EQ((int32_t)native.size(), probe(cat(native, block)));
        // The 64 extra bytes of 0xCC detect a copy that runs on into the metadata block, which
        // lies directly behind the native bytes in the buffer.
        Bytes dest(native.size() + 64, 0xCC);
        EXPECT_EQ(1, gst_copy_native(dest.data()));
        EXPECT_EQ(native, Bytes(dest.begin(), dest.begin() + native.size()));
        EXPECT_EQ(Bytes(64, 0xCC), Bytes(dest.begin() + native.size(), dest.end()));
        // The copy keeps the buffer for the commit.
        EXPECT_EQ(1, gst_copy_native(dest.data()));
        EXPECT_EQ(1, k32_live_heap_blocks());
    }
}

TEST_F(GstLoad, CopyWithNothingBufferedLeavesTheReadToTheHost) {
    Bytes dest(32, 0xCC);
    // With no buffer the answer is 0 and the destination stays untouched, so the host can fill it
    // with its own read.
    EXPECT_EQ(0, gst_copy_native(dest.data()));
    EXPECT_EQ(Bytes(32, 0xCC), dest);
}

TEST_F(GstLoad, CommitDeliversTheBlockAgainWithTheHostPointersThenFreesIt) {
    ASSERT_EQ((int32_t)native_length(2), probe(cat(gst_native(2), block)));
    // The probe has already delivered once. Without this clear, the log would hold four calls and
    // the first two would carry the buffer's pointers.
    reader_calls().clear();
    gst_commit_native();
    ASSERT_EQ(2u, reader_calls().size());
    const ReaderCall &a = reader_calls()[0], &b = reader_calls()[1];
    EXPECT_EQ(STATUS_PRESENT, a.status);
    EXPECT_EQ(alpha, a.data);
    EXPECT_EQ("3.1", a.version);
    EXPECT_EQ(STATUS_ABSENT, b.status);
    EXPECT_FALSE(b.has_view);
    for (const ReaderCall &c : reader_calls()) {
        EXPECT_EQ(1, c.commit);
        EXPECT_EQ(host.at(HOST_GST_TARGET), c.native);
        EXPECT_EQ(host.at(HOST_GST_TARGET_TAIL), c.tail);
    }
    // The commit ends the buffer's life: pointer, sizes and heap block are all gone, so views
    // handed to readers must not be used after it.
    EXPECT_EQ(nullptr, native_gst_input);
    EXPECT_EQ(0u, native_gst_bytes);
    EXPECT_EQ(0u, native_gst_meta);
    EXPECT_EQ(0, k32_live_heap_blocks());
}

/* The watcher's READ events agree with what the readers received, name the
   phase and carry each reader's own answer. */
void expect_watched_as_received(uint32_t phase, const std::vector<int> &answers) {
    const std::vector<Seen> reads = seen_of(J5_EVENT_READ);
    // The sizes are checked first because the loop indexes both lists and answers by the same i. A
    // failed ASSERT here leaves only this helper, not the calling test.
    ASSERT_EQ(reader_calls().size(), reads.size());
    ASSERT_EQ(answers.size(), reads.size());
    const char *names[] = {"alpha", "beta", "gamma"};
    for (size_t i = 0; i < reads.size(); ++i) {
        SCOPED_TRACE(i);
        const ReaderCall &c = reader_calls()[i];
        EXPECT_EQ((uint32_t)J5_FILE_GST, reads[i].file);
        EXPECT_EQ(phase, reads[i].phase);
        EXPECT_EQ(names[c.reader], reads[i].section);
        EXPECT_EQ(c.status, reads[i].status);
        EXPECT_EQ(c.has_view, reads[i].has_view);
        EXPECT_EQ(c.version, reads[i].version);
        EXPECT_EQ(c.data, reads[i].data);
        // The event carries the reader's raw answer: a 7 is reported as 7, not reduced to 1.
        EXPECT_EQ(answers[i], reads[i].returned);
    }
}

TEST_F(GstLoad, WatcherSeesProbeThenCommitWithTheReadersAnswers) {
    register_gst("gamma", 1, -1, 2);
    // Any nonzero answer accepts, so 7 lets the probe succeed while remaining distinguishable from
    // the usual 1.
    reader_result[1] = 7;
    J5_GetDiagnostics(J5_DIAGNOSTICS_ABI)->watch(record_event);
    seen().clear();
    ASSERT_EQ((int32_t)native_length(2), probe(cat(gst_native(2), block)));
    expect_watched_as_received(J5_PHASE_PROBE, {1, 7, 1});

    seen().clear();
    reader_calls().clear();
    reader_result[2] = 0; // ignored at the commit, but still shown
    gst_commit_native();
    expect_watched_as_received(J5_PHASE_COMMIT, {1, 7, 0});
    EXPECT_EQ(STATUS_PRESENT, seen()[0].status);
    EXPECT_EQ(alpha, seen()[0].data);
}

TEST_F(GstLoad, WatcherSeesTheVetoThatRefusedTheFile) {
    reader_result[0] = 0;
    J5_GetDiagnostics(J5_DIAGNOSTICS_ABI)->watch(record_event);
    seen().clear();
    EXPECT_EQ(-1, probe(cat(gst_native(7), block)));
    expect_watched_as_received(J5_PHASE_PROBE, {0, 1});

    seen().clear();
    reader_calls().clear();
    // The refused probe left no buffer, but the commit still calls both readers. They see
    // STATUS_ABSENT, and reader 0's answer of 0 is recorded without changing anything.
    gst_commit_native();
    expect_watched_as_received(J5_PHASE_COMMIT, {0, 1});
    for (const Seen &s : seen()) EXPECT_EQ(STATUS_ABSENT, s.status);
}

TEST_F(GstLoad, CommitWithNothingBufferedReportsEverySectionAbsent) {
    struct Case {
        const char *what;
        Bytes file;
        int32_t probe;
    } cases[] = {
        {"no probe at all", {}, 0},
        {"file without a block", gst_native(4), 0},
        {"probe refused the block", cat(gst_native(4, 17), block), -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // An empty file marks the row that commits without probing first. In the other rows the
        // probe runs but leaves no buffer, so all three commits must look the same to the readers.
        if (!c.file.empty()) EXPECT_EQ(c.probe, probe(c.file));
        reader_calls().clear();
        gst_commit_native();
        expect_absent_commit();
        EXPECT_EQ(0, k32_live_heap_blocks());
    }
}

TEST_F(GstLoad, EveryProbeDropsTheLastOnesBuffer) {
    Bytes first = gst_native(2), second = gst_native(5);
    ASSERT_EQ((int32_t)first.size(), probe(cat(first, block)));
    ASSERT_EQ((int32_t)second.size(), probe(cat(second, block)));
    EXPECT_EQ(1, k32_live_heap_blocks());
    Bytes dest(second.size());
    ASSERT_EQ(1, gst_copy_native(dest.data()));
    EXPECT_EQ(second, dest);

    // A probe that finds no block also drops the previous buffer. Otherwise the next copy would
    // serve the bytes of an earlier file.
    EXPECT_EQ(0, probe(second));
    EXPECT_EQ(0, k32_live_heap_blocks());
    EXPECT_EQ(0, gst_copy_native(dest.data()));
}

TEST_F(GstLoad, LoadWithoutABlockReportsEveryReaderAbsent) {
    uint8_t native[8], tail[8];
    // A size of 0 alone means there is no block. The second pass gives a valid block pointer with
    // size 0, and its contents must be ignored.
    const uint8_t *ignored_blocks[] = {nullptr, block.data()};
    for (const uint8_t *ignored : ignored_blocks) {
        reader_calls().clear();
        EXPECT_EQ(1, load_gst(ignored, 0, native, tail, 0));
        ASSERT_EQ(2u, reader_calls().size());
        for (const ReaderCall &c : reader_calls()) {
            EXPECT_EQ(STATUS_ABSENT, c.status);
            EXPECT_FALSE(c.has_view);
            EXPECT_EQ((void *)native, c.native);
            EXPECT_EQ((void *)tail, c.tail);
            EXPECT_EQ(0, c.commit);
        }
    }
}

// A plain TEST skips the fixture's SetUp, so no reader is registered. With nobody to refuse,
// load_gst returns 1 with or without a block.
TEST(GstLoadAlone, LoadWithNoReaderRegisteredAccepts) {
    FakeHost host;
    Bytes block = meta_block({{"alpha", "1", 1, pattern(3, 1)}});
    uint8_t native[8];
    EXPECT_EQ(1, load_gst(nullptr, 0, native, native + 4, 1));
    EXPECT_EQ(1, load_gst(block.data(), (uint32_t)block.size(), native, native + 4, 1));
}

TEST_F(GstLoad, LoadDeliversViewsIntoTheCallersBlock) {
    uint8_t native[8], tail[8];
    EXPECT_EQ(1, load_gst(block.data(), (uint32_t)block.size(), native, tail, 1));
    ASSERT_EQ(2u, reader_calls().size());
    const ReaderCall &a = reader_calls()[0];
    EXPECT_EQ(STATUS_PRESENT, a.status);
    EXPECT_EQ(alpha, a.data);
    // The view's address is 96 bytes into the caller's own block, so load_gst makes no copy and
    // the block has to stay valid throughout the call.
    EXPECT_EQ(block.data() + 24 + 72, a.data_at);
    EXPECT_EQ(1, a.commit);
    EXPECT_EQ(STATUS_ABSENT, reader_calls()[1].status);
}

TEST_F(GstLoad, LoadIsTheCombinedAnswerOfEveryReader) {
    register_gst("gamma", 1, -1, 2);
    uint8_t native[8];
    struct Case {
        int results[3];
        int32_t expect;
    } cases[] = {{{1, 1, 1}, 1}, {{0, 1, 1}, 0}, {{1, 0, 1}, 0}, {{1, 1, 0}, 0}, {{7, -3, 1}, 1}};
    for (const Case &c : cases) {
        for (int i = 0; i < 3; ++i) reader_result[i] = c.results[i];
        reader_calls().clear();
        EXPECT_EQ(c.expect, load_gst(block.data(), (uint32_t)block.size(), native, native, 0));
        EXPECT_EQ(3u, reader_calls().size());
    }
}

TEST_F(GstLoad, LoadRefusals) {
    uint8_t native[8];
    Bytes bad = block;
    // Flipping a bit in the last byte leaves both the magic and the block header intact, so the
    // refusal comes from checking the contents.
    bad.back() ^= 1;
    struct Case {
        const char *what;
        const uint8_t *block;
        uint32_t size;
        void *native, *tail;
    } cases[] = {
        {"null block with a size", nullptr, (uint32_t)block.size(), native, native},
        {"null native pointer", block.data(), (uint32_t)block.size(), nullptr, native},
        {"null tail pointer", block.data(), (uint32_t)block.size(), native, nullptr},
        {"null native pointer, no block", nullptr, 0, nullptr, native},
        {"checksum mismatch", bad.data(), (uint32_t)bad.size(), native, native},
        {"size one short", block.data(), (uint32_t)block.size() - 1, native, native},
        {"8-byte block", block.data(), 8, native, native},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(0, load_gst(c.block, c.size, c.native, c.tail, 1));
    }
    // The arguments and the whole block are checked before the first delivery, so a refused load
    // calls no reader at all.
    EXPECT_TRUE(reader_calls().empty());
}

// A reader that makes the host load another GST file while a delivery runs:
// the nested probe, commit and load are refused and the buffered file the
// running delivery reads from stays put.
struct Nested {
    std::string other;
    std::vector<int32_t> probes, loads;
    std::vector<const uint8_t *> buffers;
} nested;

// The buffer pointer is noted before the nested calls and compared after them, because a nested
// probe or commit that went through would drop the buffer in use. The nested load has valid
// pointers and no block, which would normally return 1; a 0 therefore shows that the running
// delivery is the reason.
void load_again() {
    nested.buffers.push_back(native_gst_input);
    nested.probes.push_back(gst_probe_native(nested.other.c_str()));
    gst_commit_native();
    uint8_t native[8];
    nested.loads.push_back(load_gst(nullptr, 0, native, native, 1));
    EXPECT_EQ(nested.buffers.back(), native_gst_input);
}

TEST_F(GstLoad, NestedLoadDuringADeliveryIsRefused) {
    // nested is a global, so entries from an earlier run in the same process have to be cleared.
    nested = Nested{};
    nested.other = put("other.gst", cat(gst_native(1), block));
    // The hook runs each time reader 0 is called, once in the probe and once in the commit. That
    // is why each nested list ends up with two entries.
    reader_hook[0] = load_again;
    Bytes native = gst_native(6);
    std::string path = put("outer.gst", cat(native, block));
    ASSERT_EQ((int32_t)native.size(), gst_probe_native(path.c_str()));
    reader_calls().clear();
    gst_commit_native();

    EXPECT_EQ((std::vector<int32_t>{-1, -1}), nested.probes);
    EXPECT_EQ((std::vector<int32_t>{0, 0}), nested.loads);
    // Probe phase: nothing is buffered until the readers accept.
    EXPECT_EQ(nullptr, nested.buffers[0]);
    EXPECT_NE(nullptr, nested.buffers[1]);
    // The commit's delivery went on from the same buffer.
    ASSERT_EQ(2u, reader_calls().size());
    EXPECT_EQ(alpha, reader_calls()[0].data);
    EXPECT_EQ(1, reader_calls()[0].commit);
    EXPECT_EQ(nullptr, native_gst_input);
    EXPECT_EQ(0, k32_live_heap_blocks());
}

}  // namespace
