/* Delivering an RP4 file's block to the readers before the host restores it. */
#include <gtest/gtest.h>

#include "host/globals.h"
#include "posix/faults.h"
#include "rp4/append.h"
#include "rp4/restore.h"
#include "sections/dispatch.h"
#include "sections/registry.h"
#include "tests/rp4/rp4_files.h"
#include "tests/support/fake_host.h"
#include "tests/support/log_capture.h"
#include "tests/support/watch_log.h"

using namespace rp4t;

namespace {

/* One call of a test reader, with copies of what its view showed. */
struct Call {
    int status;
    bool has_view;
    std::string version;
    uint32_t format;
    Bytes data;
};
// Lists rather than single slots, so that a second delivery to the same reader shows up as a size
// of 2.
std::vector<Call> calls[2];
// Stays -1 until a reader has run, which differs from both results of a registration.
int nested_register = -1;

// Copies the view during the call and then tries two things that are forbidden while readers run:
// registering a section and starting another restore. A repeated delivery would add to calls and
// break the size checks.
template <int I>
void J5_CDECL reader(int status, const section_view *view) {
    Call c{status, view != nullptr, "", 0, {}};
    // A null view is recorded as such, so an absent section is not confused with one of length 0.
    if (view) {
        c.version = view->version;
        c.format = view->format;
        c.data.assign(view->data, view->data + view->length);
    }
    calls[I].push_back(c);
    nested_register = J5RP4_Register(1, "nested", "1", 1, 0, nullptr, reader<0>);
    rp4_before_restore(); /* must not deliver again while readers run */
}

// Gives a section a writer, for a registry in which no section has a reader.
uint32_t J5_CDECL idle_writer(uint8_t *, uint32_t) { return 0; }

const Bytes kA = pattern(40, 5), kB = pattern(333, 8);

// Each test writes a file to path_, calls rp4_before_restore and looks at what the two readers
// recorded. The function takes no argument: it finds the file through the host's restore path, set
// in SetUp. Tests that run several files must clear the recorded calls between them.
class Restore : public ::testing::Test {
protected:
    void SetUp() override {
        calls[0].clear();
        calls[1].clear();
        nested_register = -1;
        host_.set_path(HOST_RESTORE_PATH, path_.c_str());
        J5_GetDiagnostics(J5_DIAGNOSTICS_ABI)->watch(record_event);
        // Drops whatever was recorded earlier, since the checks count events.
        seen().clear();
    }
    /* Readers for b and c, in that order. */
    void register_readers() {
        // The version and format here differ from those in the test block, so a reader that gets
        // 2.0.17 and 6 has been given the file's values and not its own registration.
        ASSERT_EQ(J5RP4_Register(1, "b", "1", 1, 0, nullptr, reader<0>), 1);
        ASSERT_EQ(J5RP4_Register(1, "c", "1", 1, 0, nullptr, reader<1>), 1);
    }
    // Section a has no reader and must be passed over; c is registered but missing here, so its
    // reader is told STATUS_ABSENT.
    Bytes block_ab() const { return block_of({{"a", "1", 4, kA}, {"b", "2.0.17", 6, kB}}); }
    std::string invalid_message() const { return "Invalid RP4 metadata ignored: " + path_; }

    /* Both readers were called once with `status` and no view. */
    void expect_both(int status) {
        for (auto &c : calls) {
            ASSERT_EQ(c.size(), 1u);
            EXPECT_EQ(c[0].status, status);
            EXPECT_FALSE(c[0].has_view);
        }
    }
    /* The watcher showed b and c what their readers received, in the restore
       phase of an RP4 file. */
    void expect_watched_as_received() {
        // Filtered to reads, because the refused registration made inside each reader produces
        // events of its own.
        const std::vector<Seen> reads = seen_of(J5_EVENT_READ);
        ASSERT_EQ(reads.size(), 2u);
        // The order of registration, which is also the order of delivery.
        const char *names[] = {"b", "c"};
        for (int i = 0; i < 2; ++i) {
            const Seen &s = reads[i];
            // at() throws if the reader was not called, where an index would read past the end.
            const Call &c = calls[i].at(0);
            EXPECT_EQ(s.file, (uint32_t)J5_FILE_RP4);
            EXPECT_EQ(s.phase, (uint32_t)J5_PHASE_RESTORE);
            EXPECT_EQ(s.section, names[i]);
            EXPECT_EQ(s.status, c.status);
            EXPECT_EQ(s.has_view, c.has_view);
            EXPECT_EQ(s.version, c.version);
            EXPECT_EQ(s.format, c.format);
            EXPECT_EQ(s.data, c.data);
            EXPECT_EQ(s.returned, 0);
        }
    }
    void expect_b_delivered() {
        ASSERT_EQ(calls[0].size(), 1u);
        EXPECT_EQ(calls[0][0].status, STATUS_PRESENT);
        EXPECT_EQ(calls[0][0].version, "2.0.17");
        EXPECT_EQ(calls[0][0].format, 6u);
        EXPECT_EQ(calls[0][0].data, kB);
        ASSERT_EQ(calls[1].size(), 1u);
        EXPECT_EQ(calls[1][0].status, STATUS_ABSENT);
        EXPECT_FALSE(calls[1][0].has_view);
    }

    FakeHost host_;
    TempDir dir_;
    // Uses dir_, so the order of these two members matters.
    std::string path_ = dir_.file("replay.rp4");
};

// A bare 24-byte header that starts with the right magic. The size at offset 12 is set by the
// case, and no section follows, so none of these blocks is valid.
Bytes header_with_size(uint32_t size) {
    Bytes b(24, 0);
    std::memcpy(b.data(), "J5RPMETA", 8);
    put_u32(b, 8, 1);
    put_u32(b, 12, size);
    put_u32(b, 16, 1);
    return b;
}

TEST_F(Restore, WhatLiesBehindTheNativeEnd) {
    Bytes valid = block_ab();
    Bytes bad_crc = valid;
    // One changed bit inside the block; the size still fits, which leaves the checksum to refuse
    // it.
    bad_crc[200] ^= 0x01;
    // The header still states the full size, one byte more than the file has.
    Bytes cut = Bytes(valid.begin(), valid.end() - 1);
    // As long as its header says, one byte over the limit of 1048576, so the refusal comes from
    // the limit and not from a short file.
    Bytes oversize = concat(header_with_size(1048577), Bytes(1048577 - 24, 0));
    enum Outcome { ABSENT, INVALID, DELIVERED };
    struct Case {
        const char *name;
        Bytes tail;
        Outcome outcome;
    } cases[] = {
        {"nothing", {}, ABSENT},
        {"7 bytes of the magic", Bytes(valid.begin(), valid.begin() + 7), ABSENT},
        {"8 other bytes", concat(Bytes{'J', '5', 'R', 'P', 'M', 'E', 'T', 'B'}, Bytes(40, 0)), ABSENT},
        {"the magic alone", Bytes(valid.begin(), valid.begin() + 8), INVALID},
        {"header cut short", Bytes(valid.begin(), valid.begin() + 23), INVALID},
        {"size 23", concat(header_with_size(23), Bytes(10, 0)), INVALID},
        {"size 24", header_with_size(24), INVALID},
        {"size 1048577", oversize, INVALID},
        {"size one past the end", cut, INVALID},
        {"bad CRC", bad_crc, INVALID},
        {"valid block", valid, DELIVERED},
        {"valid block and extra bytes", concat(valid, pattern(100, 1)), DELIVERED},
    };
    register_readers();
    // The three ways the native content can end: after records, after a trailing block, or at the
    // base.
    const Bytes natives[] = {record_layout({3, 60}), trailing_layout(2), make_base(0, 0, 0)};
    for (const Bytes &native : natives) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", native size " + std::to_string(native.size()));
            Bytes file = concat(native, c.tail);
            write_file(path_, file);
            calls[0].clear();
            calls[1].clear();
            logged().clear();
            seen().clear();
            rp4_before_restore();
            // The magic draws the line. With fewer than 8 bytes, or 8 others, there is no block;
            // once the magic matches, any fault makes it invalid. Bytes behind a valid block do
            // not matter.
            if (c.outcome == DELIVERED) expect_b_delivered();
            else expect_both(c.outcome == INVALID ? STATUS_INVALID : STATUS_ABSENT);
            expect_watched_as_received();
            // Only an invalid block is worth a line in the log; a file without one is normal.
            EXPECT_EQ(logged(), c.outcome == INVALID ? std::vector<std::string>{invalid_message()}
                                                     : std::vector<std::string>{});
            // Delivery only reads; even an invalid block stays in the file.
            EXPECT_EQ(read_file(path_), file);
            EXPECT_EQ(k32_live_heap_blocks(), 0);
        }
    }
    EXPECT_EQ(nested_register, 0) << "registration from inside a reader";
    // The nested attempt is refused because of the delivery in progress, not because of its
    // arguments.
    EXPECT_EQ(J5_GetDiagnostics(J5_DIAGNOSTICS_ABI)->last_refusal(), (uint32_t)J5_REFUSED_DURING_DELIVERY);
    EXPECT_EQ(dispatching, 0);
}

// Without a native end there is no place to look for a block, so even a valid one is not found,
// and the readers are told STATUS_ABSENT and not STATUS_INVALID.
TEST_F(Restore, NoBlockLookedForOutsideANativeFile) {
    register_readers();
    Bytes wrong_header = make_base(0, 0, 0);
    put_u32(wrong_header, 0, 6307);
    // Two records are promised. The walk then takes the first four bytes of the magic as a record
    // length, 0x5052354A, far more than the file holds, and gives up.
    Bytes broken_records = make_base(4, 2, 0);
    struct Case {
        const char *name;
        Bytes file;
    } cases[] = {
        {"header word 6307", concat(wrong_header, block_ab())},
        {"records promised, a block found instead", concat(broken_records, block_ab())},
        {"shorter than a base", Bytes(kBase - 1, 0)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        write_file(path_, c.file);
        calls[0].clear();
        calls[1].clear();
        rp4_before_restore();
        expect_both(STATUS_ABSENT);
    }
    // A file that cannot be opened still leads to a call of each reader, and nothing is logged.
    host_.set_path(HOST_RESTORE_PATH, dir_.file("missing.rp4").c_str());
    calls[0].clear();
    calls[1].clear();
    rp4_before_restore();
    expect_both(STATUS_ABSENT);
    EXPECT_TRUE(logged().empty());
}

TEST_F(Restore, LargestBlockIsDelivered) {
    ASSERT_EQ(J5RP4_Register(1, "b", "1", 1, 0, nullptr, reader<0>), 1);
    // 1048480 bytes of data; header and section head bring the block to the limit, which is itself
    // accepted.
    Bytes data = pattern(1048576 - 24 - 72, 4);
    Bytes block = block_of({{"b", "1.1", 2, data}});
    ASSERT_EQ(block.size(), 1048576u);
    write_file(path_, concat(trailing_layout(9), block));
    rp4_before_restore();
    ASSERT_EQ(calls[0].size(), 1u);
    EXPECT_EQ(calls[0][0].status, STATUS_PRESENT);
    EXPECT_TRUE(calls[0][0].data == data);
    EXPECT_TRUE(logged().empty());
}

TEST_F(Restore, NothingWithoutSectionsOrWhileReadersRun) {
    write_file(path_, concat(make_base(0, 0, 0), block_ab()));
    // With an empty registry the restore returns before opening the file, although a valid block
    // is waiting there.
    rp4_before_restore();
    EXPECT_EQ(k32_calls(K32_OPEN), 0u) << "no section registered";

    register_readers();
    // Imitates a restore started from inside a callback; neither reader may be called.
    dispatching = 1;
    rp4_before_restore();
    dispatching = 0;
    EXPECT_EQ(k32_calls(K32_OPEN), 0u);
    EXPECT_TRUE(calls[0].empty() && calls[1].empty());
}

TEST_F(Restore, WriterOnlyRegistryStillReportsABadBlock) {
    ASSERT_EQ(J5RP4_Register(1, "w", "1", 1, 16, idle_writer, nullptr), 1);
    // The magic with nothing behind it counts as an invalid block.
    write_file(path_, concat(make_base(0, 0, 0), Bytes{'J', '5', 'R', 'P', 'M', 'E', 'T', 'A'}));
    rp4_before_restore();
    // One registered section is enough to have the file examined, even if no reader can be told
    // the result.
    EXPECT_EQ(k32_calls(K32_OPEN), 1u);
    EXPECT_EQ(logged(), std::vector<std::string>{invalid_message()});
}

/* What writers put into a save comes back to the readers of the same names. */
TEST_F(Restore, SavedSectionsComeBack) {
    // Static, because a member function of a local struct cannot use the ordinary variables of the
    // test.
    static Bytes written = pattern(700, 21);
    struct W {
        static uint32_t J5_CDECL write(uint8_t *dest, uint32_t) {
            std::memcpy(dest, written.data(), written.size());
            return (uint32_t)written.size();
        }
    };
    // The 700 bytes fit the capacity of 1024, so the writer can copy without checking its second
    // argument.
    ASSERT_EQ(J5RP4_Register(1, "b", "4.5", 77, 1024, W::write, reader<0>), 1);
    ASSERT_EQ(J5RP4_Register(1, "c", "1", 1, 0, nullptr, reader<1>), 1);
    Bytes native = record_layout({9});
    write_file(path_, native);
    // Must match the base on disk, or the append would be skipped.
    std::memcpy(host_.at(HOST_RP4_IMAGE), native.data(), kBase);
    // Takes the deferred route: the base write only marks the save, and the block is added at the
    // close.
    host_.set_word(HOST_DEFER_WORD_A, 1);
    rp4_after_base(path_.c_str(), kBase);
    rp4_after_close(path_.c_str(), 0);
    // Makes sure a block was written, so a failure below points to the restore and not to the
    // append.
    ASSERT_GT(read_file(path_).size(), native.size());

    rp4_before_restore();
    ASSERT_EQ(calls[0].size(), 1u);
    EXPECT_EQ(calls[0][0].status, STATUS_PRESENT);
    // Version and format were given at registration and come back through the file with the data.
    EXPECT_EQ(calls[0][0].version, "4.5");
    EXPECT_EQ(calls[0][0].format, 77u);
    EXPECT_EQ(calls[0][0].data, written);
    ASSERT_EQ(calls[1].size(), 1u);
    EXPECT_EQ(calls[1][0].status, STATUS_ABSENT);
}

/* Every platform call on the restore path fails in turn: until the magic
   has been read the file counts as having no block; after it, as carrying
   an unusable one. The file is never changed and no heap block stays. */
TEST_F(Restore, EveryFailedCallIsReportedAsThePartSays) {
    register_readers();
    Bytes native = record_layout({5, 0, 70});
    Bytes file = concat(native, block_ab());

    /* Reads made before the magic read: the probe of a file with too little
       behind its native end to hold one. */
    write_file(path_, concat(native, Bytes(7, 0)));
    k32_reset_faults();
    rp4_before_restore();
    // Seven bytes are too few for the magic, so these reads belong to the native walk alone.
    const unsigned probe_reads = k32_calls(K32_READ);

    write_file(path_, file);
    k32_reset_faults();
    calls[0].clear();
    calls[1].clear();
    rp4_before_restore();
    // The clean run has to deliver, or the counts taken next would describe a shorter path.
    expect_b_delivered();
    unsigned clean[K32_FAULT_KINDS];
    for (int k = 0; k < K32_FAULT_KINDS; ++k) clean[k] = k32_calls((k32_fault)k);
    ASSERT_EQ(clean[K32_READ], probe_reads + 3) << "magic, rest of the header, body";

    struct Kind {
        k32_fault kind, counter;
        const char *name;
    } kinds[] = {
        {K32_OPEN, K32_OPEN, "open"},        {K32_SIZE, K32_SIZE, "size"},
        {K32_SEEK, K32_SEEK, "seek"},        {K32_READ, K32_READ, "read"},
        {K32_SHORT_READ, K32_READ, "short read"}, {K32_HEAP_ALLOC, K32_HEAP_ALLOC, "heap"},
    };
    unsigned points = 0;
    for (const Kind &k : kinds) {
        // A short read has no count of its own here; its loop runs over the reads of the clean
        // run.
        for (unsigned n = 1; n <= clean[k.counter]; ++n, ++points) {
            SCOPED_TRACE(std::string(k.name) + " call " + std::to_string(n));
            // True once the magic has been read. Read number probe_reads + 1 is the magic itself,
            // so its failure still means no block, while the two after it give an invalid one. The
            // heap is first used behind that point, and each seek lies before it.
            bool seen = k.kind == K32_HEAP_ALLOC || (k.counter == K32_READ && n > probe_reads + 1);
            calls[0].clear();
            calls[1].clear();
            logged().clear();
            // Clears the last fault and the counters, so that n again counts from the start of the
            // restore.
            k32_reset_faults();
            long live = k32_live_heap_blocks();
            k32_fail_nth(k.kind, n);
            rp4_before_restore();
            // Both readers hear the same status, b included, although its section is in the file:
            // no part of a block is delivered unless the whole could be read.
            expect_both(seen ? STATUS_INVALID : STATUS_ABSENT);
            EXPECT_EQ(logged(), seen ? std::vector<std::string>{invalid_message()} : std::vector<std::string>{});
            // Compared with the count before the run, so a buffer left behind after a failed body
            // read would show.
            EXPECT_EQ(k32_live_heap_blocks(), live);
            EXPECT_EQ(read_file(path_), file);
        }
    }
    std::printf("restore: %u failure points injected\n", points);
    RecordProperty("failure_points", (int)points);
}

}  // namespace
