/* The block append after an RP4 save, on real files over a fake host. */
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "host/globals.h"
#include "posix/faults.h"
#include "rp4/append.h"
#include "sections/dispatch.h"
#include "sections/registry.h"
#include "tests/rp4/rp4_files.h"
#include "tests/support/fake_host.h"
#include "tests/support/log_capture.h"
#include "tests/support/watch_log.h"

using namespace rp4t;

namespace {

// Logged when the file cannot be confirmed as exactly the save just made, which includes a failed
// size query, seek or read. The file then keeps its bytes.
const char kSkip[] = "RP4 metadata skipped: native save incomplete or contains trailing data";

/* What each test writer hands back: its bytes, and the count it reports
   (its byte count unless `report` is set). */
struct Plan {
    Bytes data;
    long report = -1;
    unsigned calls = 0;
    int dispatching_seen = 0;
    int register_result = -1;
};
// A writer callback gets only a destination and a capacity, so its plan has to live in a global,
// indexed by the template argument of writer.
Plan plans[2];

// Stands in where a registration needs a reader but the test does not care what it receives.
void J5_CDECL ignore_reader(int, const section_view *) {}

// Each index gives a separate function, so two sections can be told apart although the callback
// carries no context. It copies the planned bytes, and the count it returns may differ from what
// it copied.
template <int I>
uint32_t J5_CDECL writer(uint8_t *dest, uint32_t capacity) {
    Plan &p = plans[I];
    ++p.calls;
    // Both probes run inside the callback: the flag must read 1 here, and a registration attempted
    // now must return 0.
    p.dispatching_seen = dispatching;
    p.register_result = J5RP4_Register(1, "late", "1", 1, 0, nullptr, ignore_reader);
    // The copy stops at the capacity even when the plan claims more, so an overrun is only
    // reported and the heap stays intact.
    std::memcpy(dest, p.data.data(), std::min<size_t>(p.data.size(), capacity));
    // A report of 0 counts as set; only a negative one falls back to the size of the data.
    return p.report >= 0 ? (uint32_t)p.report : (uint32_t)p.data.size();
}

/* The short variants share their call's counter. */
k32_fault counted(k32_fault kind) {
    // Needed to look up how many calls of a kind a clean run made: a short read is the nth read,
    // so its loop has to run up to the K32_READ count.
    return kind == K32_SHORT_READ ? K32_READ : kind == K32_SHORT_WRITE ? K32_WRITE : kind;
}

// Drives the append as the host would: register_writers fills the registry, host_saved lays down a
// file and the matching base image, and then either the two hooks rp4_after_base and
// rp4_after_close or append_block itself runs. The result is judged by the bytes on disk and the
// captured log. Tests that want a file to differ from the image overwrite it after host_saved.
class Append : public ::testing::Test {
protected:
    void SetUp() override {
        // The plans are globals, so counters and reports from the previous test would otherwise
        // carry over.
        for (Plan &p : plans) p = Plan{};
        // Both sizes fit the capacities given in register_writers: 50 of 64 and 1000 of 4096.
        plans[0].data = pattern(50, 3);
        plans[1].data = pattern(1000, 77);
    }

    /* Two sections with writers, the second also with a reader. */
    void register_writers() {
        // The sections go in through two entry points, the exported call and register_section on
        // the rp4 registry, and must end up in the same block.
        ASSERT_EQ(J5RP4_Register(1, "lap-times", "1.2", 7, 64, writer<0>, nullptr), 1);
        ASSERT_EQ(register_section(&rp4, "ghost_notes", "3", 9, 4096, writer<1>, ignore_reader, nullptr), 1);
    }
    Bytes expected_block() const {
        // The order of the sections is the order of registration.
        return block_of({{"lap-times", "1.2", 7, plans[0].data}, {"ghost_notes", "3", 9, plans[1].data}});
    }
    std::string saved_message(const Bytes &block) const {
        // The section count is read from offset 16 of the block header, so the message is checked
        // against the block itself.
        return "RP4 metadata saved: " + std::to_string(get_u32(block, 16)) + " section(s), " +
               std::to_string(block.size()) + " bytes";
    }

    /* The host has just saved `native` to path: the file and its base image. */
    void host_saved(const Bytes &native, const std::string &at = "") {
        // An empty `at` means path_. The second argument lets a test save to another file while
        // sharing the one base image.
        write_file(at.empty() ? path_ : at, native);
        // The append compares the file's base with this image, so it must be set with each save.
        // At least kBase bytes of native are required.
        std::memcpy(host_.at(HOST_RP4_IMAGE), native.data(), kBase);
    }
    // Sets one of the two words that postpone the append to the close; 0 sets neither. It does not
    // clear anything, so a loop has to reset the words itself.
    void defer(int which) {
        if (which == 'A') host_.set_word(HOST_DEFER_WORD_A, 1);
        if (which == 'B') host_.set_word(HOST_DEFER_WORD_B, 4);
    }
    Bytes on_disk() const { return read_file(path_); }

    FakeHost host_;
    TempDir dir_;
    // Initialised from dir_, so it must stay declared after it.
    std::string path_ = dir_.file("career.rp4");
};

/* Without deferral the block follows the base at once; deferred, it follows
   the close, behind whatever the host wrote after the base. */
TEST_F(Append, BlockLandsBehindTheNativeContent) {
    std::vector<uint32_t> full;
    // 112 is the largest record count accepted. Every fifth record is empty: i = 0 gives 0, i = 1
    // gives 201, i = 5 gives 0 again.
    for (uint32_t i = 0; i < 112; ++i) full.push_back(i % 5 == 0 ? 0 : 200 + i);
    struct Case {
        const char *name;
        Bytes native;
        int defer;
    } cases[] = {
        {"base only, at once", make_base(0, 0, 0), 0},
        {"base only, word B", make_base(7, 0, 0), 'B'},
        {"records, word A", record_layout({1, 0, 900}), 'A'},
        {"112 records, word B", record_layout(full), 'B'},
        {"trailing block, word A", trailing_layout(40), 'A'},
        {"trailing block, no records, word B", trailing_layout(0), 'B'},
    };
    register_writers();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The words outlast a case, and a leftover one would defer the next case too.
        host_.set_word(HOST_DEFER_WORD_A, 0);
        host_.set_word(HOST_DEFER_WORD_B, 0);
        defer(c.defer);
        logged().clear();
        /* What the file holds when the base write returns. */
        Bytes base(c.native.begin(), c.native.begin() + kBase);
        // A deferred case starts with the base alone on disk, because the rest of the native
        // content arrives between the two hooks. An immediate case has its whole content already.
        host_saved(c.defer ? base : c.native);
        rp4_after_base(path_.c_str(), kBase);
        if (c.defer) {
            // While the append waits, base_written is 1 and neither the file nor the log has been
            // touched.
            EXPECT_EQ(base_written, 1u);
            EXPECT_EQ(on_disk(), base);
            EXPECT_TRUE(logged().empty());
            // Plays the host writing its records or trailing block. Had the block been appended at
            // the base write, this content would not fit in front of it.
            write_file(path_, c.native);
            rp4_after_close(path_.c_str(), 0);
        }
        // The flag is down on both routes, so another close would not append again.
        EXPECT_EQ(base_written, 0u);
        Bytes block = expected_block();
        EXPECT_EQ(on_disk(), concat(c.native, block));
        EXPECT_EQ(logged(), std::vector<std::string>{saved_message(block)});
    }
    // The flag was up inside the writer and is down again afterwards; while it is up, registration
    // is refused.
    EXPECT_EQ(plans[0].dispatching_seen, 1);
    EXPECT_EQ(plans[0].register_result, 0) << "registration from inside a writer";
    EXPECT_EQ(dispatching, 0);
}

// The written count must be exactly kBase and the skip word must not be 2. The last case sets all
// the words at once to show that skipping wins over deferring.
TEST_F(Append, BaseWriteThatGetsNoBlock) {
    struct Case {
        const char *name;
        uint32_t written, skip, defer_a, defer_b;
    } cases[] = {
        {"one byte short", kBase - 1, 0, 0, 0},
        {"one byte over", kBase + 1, 0, 0, 0},
        {"skip word 2", kBase, 2, 0, 0},
        {"skip word 2 beats both defer words", kBase, 2, 1, 4},
    };
    register_writers();
    Bytes native = make_base(0, 0, 0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        host_saved(native);
        host_.set_word(HOST_SAVE_SKIP_WORD, c.skip);
        host_.set_word(HOST_DEFER_WORD_A, c.defer_a);
        host_.set_word(HOST_DEFER_WORD_B, c.defer_b);
        // Raised by hand so that the check below proves the hook clears a stale flag; starting
        // from 0 it would pass even if the hook did nothing.
        base_written = 1;
        rp4_after_base(path_.c_str(), c.written);
        EXPECT_EQ(base_written, 0u);
        // A successful close must find nothing pending after a refused base write.
        rp4_after_close(path_.c_str(), 0);
        EXPECT_EQ(on_disk(), native);
        EXPECT_TRUE(logged().empty());
    }
    // Holds over the whole loop: each refusal is decided before the file is opened.
    EXPECT_EQ(k32_calls(K32_OPEN), 0u);
}

TEST_F(Append, FailedCloseDropsTheDeferredAppend) {
    register_writers();
    Bytes native = record_layout({12});
    // Any nonzero status counts as failure, whatever its sign.
    for (int32_t status : {-1, 1, 0x7FFFFFFF}) {
        SCOPED_TRACE(status);
        defer('A');
        host_saved(native);
        rp4_after_base(path_.c_str(), kBase);
        rp4_after_close(path_.c_str(), status);
        EXPECT_EQ(base_written, 0u);
        // A later successful close must not revive the append, so the failed one has to clear the
        // flag and not just return.
        rp4_after_close(path_.c_str(), 0);
        EXPECT_EQ(on_disk(), native);
        EXPECT_TRUE(logged().empty());
    }
}

TEST_F(Append, SecondBaseWriteDecidesAfresh) {
    register_writers();
    Bytes native = make_base(0, 0, 0);
    host_saved(native);
    defer('B');
    rp4_after_base(path_.c_str(), kBase);
    // One byte short, so this write is refused and also takes back the wait begun by the line
    // before.
    rp4_after_base(path_.c_str(), kBase - 1);
    rp4_after_close(path_.c_str(), 0);
    EXPECT_EQ(on_disk(), native) << "the short second write cancelled the wait";

    // Word B is still set, so this write waits. Clearing the word before the next one makes that
    // one append at once and lower the flag, which leaves nothing for a close to add.
    rp4_after_base(path_.c_str(), kBase);
    host_.set_word(HOST_DEFER_WORD_B, 0);
    rp4_after_base(path_.c_str(), kBase);
    EXPECT_EQ(on_disk(), concat(native, expected_block())) << "appended at the undeferred base write";
    EXPECT_EQ(base_written, 0u);
}

TEST_F(Append, CloseAppendsToThePathItIsGiven) {
    register_writers();
    Bytes native = make_base(0, 0, 0);
    std::string ghost = dir_.file("ghost.rp4");
    host_saved(native);
    // The second file holds the same native bytes, so it passes the comparison with the base
    // image; with other content the append would be skipped.
    host_saved(native, ghost);
    defer('A');
    rp4_after_base(path_.c_str(), kBase);
    // The wait holds no path of its own. The block goes to the file named at the close, and the
    // one named at the base write stays as it was.
    rp4_after_close(ghost.c_str(), 0);
    EXPECT_EQ(on_disk(), native);
    EXPECT_EQ(read_file(ghost), concat(native, expected_block()));
}

TEST_F(Append, NeverStacksTwoBlocks) {
    register_writers();
    Bytes native = trailing_layout(3);
    host_saved(native);
    append_block(path_.c_str());
    Bytes once = on_disk();
    ASSERT_EQ(once, concat(native, expected_block()));
    logged().clear();
    // The first block now lies behind the native end, so the file no longer ends where its native
    // content does and counts as having trailing data.
    append_block(path_.c_str());
    EXPECT_EQ(on_disk(), once);
    EXPECT_EQ(logged(), std::vector<std::string>{kSkip});
}

/* Files that are not exactly what the host has just saved. */
TEST_F(Append, SkipsAnythingButTheExactSave) {
    Bytes native = make_base(0, 0, 0);
    // Returns a copy of the native bytes with a single bit changed, leaving the length as it was.
    auto flipped = [&](uint32_t at) {
        Bytes b = native;
        b[at] ^= 0x20;
        return b;
    };
    // Mode 4 with a record count of 1, but the file stops at the base.
    Bytes missing_record = make_base(4, 1, 0);
    Bytes malformed_header = native;
    put_u32(malformed_header, 0, 6309);
    struct Case {
        const char *name;
        Bytes file;
    } cases[] = {
        {"one byte behind the native end", concat(native, {0})},
        {"a stray header behind it", concat(native, block_of({{"x", "1", 1, {1}}}))},
        {"base differs in its first byte", flipped(1)},
        {"base differs in the middle", flipped(90000)},
        {"base differs in its last byte", flipped(kBase - 1)},
        {"record promised but missing", missing_record},
        {"header word wrong", malformed_header},
        {"shorter than a base", Bytes(native.begin(), native.end() - 1)},
    };
    register_writers();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        host_saved(native);
        // Only the file is replaced. The base image still holds `native`, which is what the
        // altered bases are measured against.
        write_file(path_, c.file);
        logged().clear();
        append_block(path_.c_str());
        EXPECT_EQ(on_disk(), c.file);
        EXPECT_EQ(logged(), std::vector<std::string>{kSkip});
    }
}

TEST_F(Append, SkipsAFileOverTheSizeLimit) {
    register_writers();
    Bytes native = make_base(0, 0, 0);
    host_saved(native);
    // One byte over 128 MiB, the largest size file_size accepts.
    const off_t big = 134217729;
    // Extends the file instead of cutting it, so the saved base stays in front and the size is
    // what rules the file out.
    ASSERT_EQ(truncate(path_.c_str(), big), 0);
    append_block(path_.c_str());
    EXPECT_EQ(logged(), std::vector<std::string>{kSkip});
    // Only the size is checked, which avoids reading the whole file back.
    int fd = open(path_.c_str(), O_RDONLY);
    EXPECT_EQ(lseek(fd, 0, SEEK_END), big);
    close(fd);
}

TEST_F(Append, NoWriterMeansTheFileIsNotOpened) {
    // A section without a writer has nothing to contribute, so the append ends before any platform
    // call on the file.
    ASSERT_EQ(J5RP4_Register(1, "reader-only", "1", 1, 0, nullptr, ignore_reader), 1);
    host_saved(make_base(0, 0, 0));
    rp4_after_base(path_.c_str(), kBase);
    EXPECT_EQ(k32_calls(K32_OPEN), 0u);
    EXPECT_TRUE(logged().empty());
}

TEST_F(Append, NothingWhileWritersOrReadersRun) {
    register_writers();
    host_saved(make_base(0, 0, 0));
    // Set by hand to imitate a call from inside a callback. It must go back to 0, or later
    // dispatches would be refused as nested.
    dispatching = 1;
    append_block(path_.c_str());
    dispatching = 0;
    EXPECT_EQ(k32_calls(K32_OPEN), 0u);
    EXPECT_EQ(plans[0].calls, 0u);
}

TEST_F(Append, WritersWithNothingToSay) {
    register_writers();
    plans[0].data.clear();
    plans[1].data.clear();
    Bytes native = record_layout({4, 4});
    host_saved(native);
    append_block(path_.c_str());
    EXPECT_EQ(k32_calls(K32_OPEN), 1u);
    // Each writer ran once, so the missing write comes from their empty answers and not from a
    // skipped file.
    EXPECT_EQ(plans[0].calls + plans[1].calls, 2u) << "the file passed every check";
    // A block with no section data is not written at all, not even as a bare header.
    EXPECT_EQ(k32_calls(K32_WRITE), 0u);
    EXPECT_EQ(on_disk(), native);
    EXPECT_TRUE(logged().empty());
}

TEST_F(Append, WriterOverrunCostsTheBlock) {
    register_writers();
    plans[0].data = pattern(64, 1);
    // Claims 65 bytes for a capacity of 64 while only 64 are copied.
    plans[0].report = 65;
    Bytes native = make_base(0, 0, 0);
    host_saved(native);
    J5_GetDiagnostics(J5_DIAGNOSTICS_ABI)->watch(record_event);
    // Cleared after the watcher is attached, so that the list holds just the events of this
    // append.
    seen().clear();
    append_block(path_.c_str());
    // The writer's own registration attempt (refused before its name is
    // read, so shown without one), then its overrun.
    ASSERT_EQ(seen().size(), 2u);
    EXPECT_EQ(seen()[0].what, (uint32_t)J5_EVENT_REGISTER);
    EXPECT_EQ(seen()[0].section, "(null)");
    EXPECT_EQ(seen()[0].reason, (uint32_t)J5_REFUSED_DURING_DELIVERY);
    EXPECT_EQ(seen()[1].what, (uint32_t)J5_EVENT_WRITE);
    EXPECT_EQ(seen()[1].file, (uint32_t)J5_FILE_RP4);
    EXPECT_EQ(seen()[1].section, "lap-times");
    EXPECT_EQ(seen()[1].capacity, 64u);
    EXPECT_EQ(seen()[1].written, 65u);
    // The overrun ends the dispatch: the second writer is not asked, and its valid section is not
    // saved either.
    EXPECT_EQ(plans[1].calls, 0u);
    EXPECT_EQ(k32_calls(K32_WRITE), 0u);
    EXPECT_EQ(on_disk(), native);
    EXPECT_EQ(logged(), std::vector<std::string>{"RP4 writer lap-times exceeded its section capacity"});
    EXPECT_EQ(k32_live_heap_blocks(), 0);
}

/* The bytes a writer claims but does not write reach the file as zeros,
   even where the heap held a full block of another save just before. */
TEST_F(Append, ClaimedButUnwrittenBytesAreZeros) {
    register_writers();
    Bytes native = make_base(0, 0, 0);
    // Fills both sections to capacity with bytes other than zero, so any leftover from this block
    // would show in the second one.
    plans[0].data = Bytes(64, 0xA5);
    plans[1].data = Bytes(4096, 0x5A);
    host_saved(native);
    append_block(path_.c_str());
    // A 24-byte block header, then for each section a 72-byte head and its data.
    ASSERT_EQ(on_disk().size(), native.size() + 24 + 72 + 64 + 72 + 4096);

    plans[0].data = pattern(10, 3);
    // Only 10 of the 64 claimed bytes are written, so 54 zeros must follow; the second section
    // writes 1 of 4096 and needs 4095.
    plans[0].report = 64;
    plans[1].data = pattern(1, 8);
    plans[1].report = 4096;
    // Rewrites the file without the first block, which would otherwise count as trailing data and
    // stop the append.
    host_saved(native);
    append_block(path_.c_str());
    Bytes lap = plans[0].data, ghost = plans[1].data;
    lap.resize(64, 0);
    ghost.resize(4096, 0);
    EXPECT_EQ(on_disk(), concat(native, block_of({{"lap-times", "1.2", 7, lap}, {"ghost_notes", "3", 9, ghost}})));
    EXPECT_EQ(k32_live_heap_blocks(), 0);
}

TEST_F(Append, MissingFile) {
    register_writers();
    append_block(dir_.file("nowhere.rp4").c_str());
    EXPECT_EQ(logged(), std::vector<std::string>{"Cannot open native RP4 for metadata append: 2"});
}

TEST_F(Append, LargestBlock) {
    // 1048480 bytes, which with the 24-byte header and the 72-byte section head makes exactly
    // 1048576, the largest block.
    const uint32_t capacity = 0xFFFA0;
    ASSERT_EQ(J5RP4_Register(1, "big", "1.0.0", 3, capacity, writer<0>, nullptr), 1);
    plans[0].data = pattern(capacity, 9);
    Bytes native = trailing_layout(1);
    host_saved(native);
    append_block(path_.c_str());
    Bytes block = block_of({{"big", "1.0.0", 3, plans[0].data}});
    ASSERT_EQ(block.size(), 1048576u);
    EXPECT_EQ(on_disk(), concat(native, block));
    EXPECT_EQ(logged(), std::vector<std::string>{saved_message(block)});
}

/* Every platform call on the append path fails in turn: the native bytes
   survive, a failed block write leaves the file at its native size, and no
   heap block is left behind. */
TEST_F(Append, NothingLostWhenACallFails) {
    register_writers();
    Bytes native = record_layout({7, 0, 33});
    Bytes block = expected_block();
    host_saved(native);
    // Zeroes the counters, so the counts taken below belong to this one clean append.
    k32_reset_faults();
    append_block(path_.c_str());
    ASSERT_EQ(on_disk(), concat(native, block));

    const std::string write_failed = "RP4 metadata write failed: ";
    const std::string injected = write_failed + std::to_string(K32_INJECTED_ERROR);
    const std::string open_failed = "Cannot open native RP4 for metadata append: 5";
    struct Kind {
        k32_fault kind;
        const char *name;
        std::string message; /* empty: nothing logged */
    } kinds[] = {
        {K32_OPEN, "open", open_failed},    {K32_SIZE, "size", kSkip},
        {K32_READ, "read", kSkip},          {K32_SHORT_READ, "short read", kSkip},
        {K32_SEEK, "seek", kSkip},          {K32_HEAP_ALLOC, "heap", ""},
        {K32_WRITE, "write", injected},     {K32_SHORT_WRITE, "short write", write_failed},
        {K32_FLUSH, "flush", injected},
    };
    unsigned clean[K32_FAULT_KINDS];
    // Taken before any fault is armed; these counts set how far each loop below runs.
    for (int k = 0; k < K32_FAULT_KINDS; ++k) clean[k] = k32_calls((k32_fault)k);
    // A clean append does not set the end of the file; that call belongs to the cut-back. The
    // block goes out in a single write, so there is one write to fail.
    ASSERT_EQ(clean[K32_SET_END], 0u);
    ASSERT_EQ(clean[K32_WRITE], 1u);

    unsigned points = 0;
    for (const Kind &k : kinds) {
        for (unsigned n = 1; n <= clean[counted(k.kind)]; ++n) {
            SCOPED_TRACE(std::string(k.name) + " call " + std::to_string(n));
            ++points;
            // Each run needs a fresh file, because the one before may have changed it.
            host_saved(native);
            logged().clear();
            // k32_fail_nth counts calls from the last reset, so the reset has to come before
            // arming.
            k32_reset_faults();
            long live = k32_live_heap_blocks();
            k32_fail_nth(k.kind, n);
            append_block(path_.c_str());
            EXPECT_EQ(on_disk(), native);
            EXPECT_EQ(k32_live_heap_blocks(), live);
            if (k.message.empty()) {
                EXPECT_TRUE(logged().empty());
            } else {
                ASSERT_EQ(logged().size(), 1u);
                // Compares only the start of the message, since the text given for a short write
                // leaves out the error number.
                EXPECT_EQ(logged()[0].rfind(k.message, 0), 0u) << logged()[0];
            }
        }
    }

    /* The cut-back itself fails. Without its seek nothing can be cut: the
       file keeps what the failed write left behind the native bytes. */
    struct Cut {
        k32_fault write;
        k32_fault cut;
        size_t left; /* block bytes that stay behind the native content */
    } cuts[] = {
        {K32_WRITE, K32_SEEK, 0},
        {K32_SHORT_WRITE, K32_SEEK, block.size() - 1},
        {K32_FLUSH, K32_SEEK, block.size()},
        {K32_SHORT_WRITE, K32_SET_END, block.size() - 1},
        {K32_FLUSH, K32_SET_END, block.size()},
    };
    for (const Cut &c : cuts) {
        SCOPED_TRACE("write fault " + std::to_string(c.write) + ", cut fault " + std::to_string(c.cut));
        ++points;
        host_saved(native);
        logged().clear();
        k32_reset_faults();
        long live = k32_live_heap_blocks();
        k32_fail_nth(c.write, 1);
        // In a clean run each seek comes before the write, so the cut-back's seek is the next one
        // after that count. Its set-end call is the first of its kind.
        k32_fail_nth(c.cut, c.cut == K32_SEEK ? clean[K32_SEEK] + 1 : 1);
        append_block(path_.c_str());
        // A failed write leaves nothing, a short one all but the last byte, and a failed flush the
        // whole block.
        Bytes expect = concat(native, Bytes(block.begin(), block.begin() + c.left));
        EXPECT_EQ(on_disk(), expect);
        // With the seek failed the position is not known, and setting the end there could cut
        // native bytes.
        EXPECT_EQ(k32_calls(K32_SET_END), c.cut == K32_SEEK ? 0u : 1u) << "never cut at an unknown position";
        EXPECT_EQ(k32_live_heap_blocks(), live);
        ASSERT_EQ(logged().size(), 1u);
        // The log names the write failure alone; the failed cut-back adds no second line.
        EXPECT_EQ(logged()[0].rfind(write_failed, 0), 0u);
    }
    std::printf("append: %u failure points injected\n", points);
    RecordProperty("failure_points", (int)points);
}

}  // namespace
