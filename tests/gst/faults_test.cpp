// Every platform call on the capture, append and probe paths, failed in
// turn: the native GST bytes never change, no heap block is left behind
// (beyond the snapshot, which lives until the next capture), and the host
// gets the answer it should.
#include <gtest/gtest.h>

#include <cstring>

#include "gst/capture.h"
#include "gst/load.h"
#include "posix/faults.h"
#include "tests/gst/gst_files.h"
#include "tests/support/log_capture.h"

namespace {

struct Kind {
    k32_fault kind;
    const char *name;
};
// The tests count and fail just the kinds listed here; the clean arrays have no value for a kind
// that is left out.
const Kind kKinds[] = {
    {K32_OPEN, "open"},         {K32_SIZE, "size"},   {K32_READ, "read"},
    {K32_SHORT_READ, "short read"}, {K32_SEEK, "seek"}, {K32_WRITE, "write"},
    {K32_SHORT_WRITE, "short write"}, {K32_FLUSH, "flush"}, {K32_SET_END, "set end"},
    {K32_HEAP_ALLOC, "heap allocation"},
};

// These faults strike once the append has started to put the block into the file, so it has
// something to undo and logs a message. The other kinds stop it before that, without a message.
bool is_block_write(k32_fault kind) {
    return kind == K32_WRITE || kind == K32_SHORT_WRITE || kind == K32_FLUSH;
}

// Section alpha has a writer and a reader, beta only a reader. The block therefore holds one
// section, 24 + 72 + 500 = 596 bytes, while a commit reaches two readers.
class GstFaults : public ::testing::Test {
protected:
    FakeHost host;
    TempDir dir;
    Bytes block;
    // Counts the faults forced by the running test; TearDown reports the total, so a loop that
    // injected nothing is visible.
    unsigned injected = 0;

    void SetUp() override {
        reset_callbacks();
        writer_output[0] = pattern(500, 1);
        register_gst("alpha", 7, 0, 0);
        register_gst("beta", 2, -1, 1);
        block = meta_block({{"alpha", "1.2", 7, writer_output[0]}});
    }
    void TearDown() override {
        reset_callbacks();
        RecordProperty("failure_points", (int)injected);
        std::printf("%s: %u failure points\n", ::testing::UnitTest::GetInstance()->current_test_info()->name(),
                    injected);
    }

    std::string host_wrote(const Bytes &image) {
        std::memcpy(host.at(HOST_GST_IMAGE), image.data(), image.size());
        std::string path = dir.file("save.gst");
        write_file(path, image);
        return path;
    }
};

// A clean run counts the calls of each kind, then the append is repeated once per counted call
// with just that call failing. New platform calls on the path are covered without changing the
// test.
TEST_F(GstFaults, Append) {
    capture_gst();
    Bytes image = gst_native(33);
    const uint32_t requested = (uint32_t)image.size();

    // The capture comes before this reset, so its heap allocation is not counted and the append
    // can be shown to allocate nothing.
    k32_reset_faults();
    std::string path = host_wrote(image);
    gst_after_native_write(path.c_str(), requested, requested);
    ASSERT_EQ(cat(image, block), read_file(path));
    unsigned clean[K32_FAULT_KINDS];
    for (const Kind &k : kKinds) clean[k.kind] = k32_calls(k.kind);
    ASSERT_EQ(0u, clean[K32_SET_END]);  // only a failed append cuts back
    ASSERT_EQ(0u, clean[K32_HEAP_ALLOC]);

    for (const Kind &k : kKinds) {
        // A kind with a clean count of 0 is skipped, which leaves set end to the cut-back cases
        // further down.
        for (unsigned n = 1; n <= clean[k.kind]; ++n) {
            SCOPED_TRACE(testing::Message() << k.name << " #" << n);
            // Every pass starts from a fresh native file, so what one fault leaves behind cannot
            // hide or cause the result of the next.
            path = host_wrote(image);
            logged().clear();
            k32_reset_faults();
            k32_fail_nth(k.kind, n);
            gst_after_native_write(path.c_str(), requested, requested);
            ++injected;
            // Holds for faults during the block write too: the part already written has to be cut
            // off again.
            EXPECT_EQ(image, read_file(path));
            if (is_block_write(k.kind)) {
                EXPECT_EQ(std::vector<std::string>{"GST metadata append failed: " + path}, logged());
            } else {
                EXPECT_TRUE(logged().empty());
            }
            EXPECT_EQ(1, k32_live_heap_blocks());
        }
    }

    // The block write fails and so does the cut-back: the message is still
    // logged and the native bytes are intact; at most part of the block is
    // left behind.
    const k32_fault writes[] = {K32_WRITE, K32_SHORT_WRITE, K32_FLUSH};
    for (k32_fault write : writes) {
        struct Cut {
            k32_fault kind;
            // A clean append makes clean[K32_SEEK] seeks, so the next one belongs to the cut-back.
            // Set end is not called at all in a clean run, so its first call does too.
            unsigned nth;
        } cuts[] = {{K32_SEEK, clean[K32_SEEK] + 1}, {K32_SET_END, 1}};
        for (const Cut &cut : cuts) {
            SCOPED_TRACE(testing::Message() << "write fault " << write << ", cut-back fault " << cut.kind);
            path = host_wrote(image);
            logged().clear();
            k32_reset_faults();
            // Fails the last call of its kind. Both faults are armed together, because the second
            // can only be reached through the first.
            k32_fail_nth(write, clean[write]);
            k32_fail_nth(cut.kind, cut.nth);
            gst_after_native_write(path.c_str(), requested, requested);
            injected += 2;
            Bytes after = read_file(path);
            // Stops here when the file became shorter than the image, since the slices below need
            // at least requested bytes.
            ASSERT_GE(after.size(), image.size());
            EXPECT_EQ(image, Bytes(after.begin(), after.begin() + requested));
            Bytes tail(after.begin() + requested, after.end());
            // Whatever could not be cut off must be a leading part of the block, not foreign
            // bytes.
            EXPECT_EQ(Bytes(block.begin(), block.begin() + tail.size()), tail);
            EXPECT_EQ(std::vector<std::string>{"GST metadata append failed: " + path}, logged());
            EXPECT_EQ(1, k32_live_heap_blocks());
        }
    }
}

TEST_F(GstFaults, CaptureAllocation) {
    // Gives the measured capture a snapshot to replace, so the count of one allocation stands for
    // the usual case.
    capture_gst();
    k32_reset_faults();
    capture_gst();
    ASSERT_EQ(1u, k32_calls(K32_HEAP_ALLOC));

    k32_reset_faults();
    k32_fail_nth(K32_HEAP_ALLOC, 1);
    capture_gst();
    ++injected;
    uint32_t size = 5;
    // The old snapshot is gone as well: a failed capture leaves none, rather than stale metadata
    // that the next write would append.
    EXPECT_EQ(nullptr, gst_captured(&size));
    EXPECT_EQ(0u, size);
    EXPECT_EQ(0, k32_live_heap_blocks());

    Bytes image = gst_native(2);
    std::string path = host_wrote(image);
    gst_after_native_write(path.c_str(), (uint32_t)image.size(), (uint32_t)image.size());
    EXPECT_EQ(image, read_file(path));
}

// Failures up to the magic mean "no block" (0, the host sizes and reads the
// file itself); from the seek back to the start on, the block is there but
// unusable (-1).
TEST_F(GstFaults, Probe) {
    // The native part is 6312 + 18 * 21 = 6690 bytes in both files. They differ only in what
    // follows it, so the second never gets past the magic.
    struct File {
        const char *what;
        Bytes bytes;
        bool has_block;
    } files[] = {{"file with a block", cat(gst_native(21), block), true},
                 {"other bytes behind the records", cat(gst_native(21), pattern(30, 9)), false}};
    for (const File &f : files) {
        SCOPED_TRACE(f.what);
        std::string path = dir.file("load.gst");
        write_file(path, f.bytes);
        const bool has_block = f.has_block;

        k32_reset_faults();
        ASSERT_EQ(has_block ? (int32_t)native_length(21) : 0, gst_probe_native(path.c_str()));
        unsigned clean[K32_FAULT_KINDS];
        for (const Kind &k : kKinds) clean[k.kind] = k32_calls(k.kind);
        // Finishes the clean load, so that the null input and the empty heap expected after each
        // fault are not disturbed by it.
        gst_commit_native();

        for (const Kind &k : kKinds) {
            for (unsigned n = 1; n <= clean[k.kind]; ++n) {
                SCOPED_TRACE(testing::Message() << k.name << " #" << n);
                // The last seek and read are the seek to 0 and the whole-file
                // read; the allocation comes between them.
                bool past_magic = has_block && (k.kind == K32_HEAP_ALLOC || n == clean[k.kind]) &&
                                  k.kind != K32_OPEN && k.kind != K32_SIZE;
                // Drops the calls recorded by the previous commit; the probe itself must not run a
                // reader.
                reader_calls().clear();
                k32_reset_faults();
                k32_fail_nth(k.kind, n);
                EXPECT_EQ(past_magic ? -1 : 0, gst_probe_native(path.c_str()));
                ++injected;
                EXPECT_TRUE(reader_calls().empty());
                EXPECT_EQ(nullptr, native_gst_input);
                EXPECT_EQ(0, k32_live_heap_blocks());
                // Four bytes are enough, because after a failed probe there is no native input to
                // copy and the answer is 0.
                uint8_t dest[4];
                EXPECT_EQ(0, gst_copy_native(dest));

                gst_commit_native();
                // A failed probe still ends in a commit that tells the readers of alpha and beta
                // that their section is absent, so neither keeps state from an earlier load.
                ASSERT_EQ(2u, reader_calls().size());
                for (const ReaderCall &c : reader_calls()) EXPECT_EQ(STATUS_ABSENT, c.status);
                EXPECT_EQ(0, k32_live_heap_blocks());
                // Probe and commit only read, so the file keeps its block whatever failed.
                EXPECT_EQ(f.bytes, read_file(path));
            }
        }
    }
}

}  // namespace
