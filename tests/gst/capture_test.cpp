/*
 * Runs registered GST writers with preset output, gathers their sections into one heap snapshot,
 * and checks that the snapshot lands behind a native GST image on disk. A typical test fills
 * writer_output, registers sections and calls capture_gst; host_wrote then puts an image in host
 * memory and a file on disk, and gst_after_native_write compares the two before it appends.
 * Expected bytes come from meta_block, so a wrong builder cannot confirm itself. The snapshot and
 * the callback tables are shared by the whole process, which is why the live heap block count is
 * checked so often.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "gst/capture.h"
#include "gst/io_table.h"
#include "gst/load.h"
#include "host/winapi.h"
#include "posix/faults.h"
#include "sections/dispatch.h"
#include "tests/gst/gst_files.h"
#include "tests/support/log_capture.h"

namespace {

// gtest builds host and dir before SetUp and destroys them after TearDown, so both resets run
// while the fake host exists.
class GstCapture : public ::testing::Test {
protected:
    FakeHost host;
    TempDir dir;

    void SetUp() override { reset_callbacks(); }
    void TearDown() override { reset_callbacks(); }

    /* The host holds `image` in memory and has stored `on_disk` at the path. */
    std::string host_wrote(const std::string &name, const Bytes &image, const Bytes &on_disk) {
        // Only image.size() bytes are replaced, so whatever an earlier, longer image left behind
        // them in host memory stays there.
        std::memcpy(host.at(HOST_GST_IMAGE), image.data(), image.size());
        std::string path = dir.file(name);
        write_file(path, on_disk);
        return path;
    }

    // Returns a copy that outlives the next capture. A missing snapshot and one of size zero both
    // come back empty, so tests that must tell them apart call gst_captured themselves.
    Bytes captured() {
        uint32_t size = 0xDEADBEEF;
        const uint8_t *block = gst_captured(&size);
        return block ? Bytes(block, block + size) : Bytes{};
    }
};

// The middle registration has no writer, so it adds no section and is not counted. The block is 24
// + (72 + 300) + (72 + 5) = 473 bytes with a section count of 2.
TEST_F(GstCapture, BuildsTheBlockOfEveryWriterInRegistrationOrder) {
    writer_output[0] = pattern(300, 1);
    writer_output[2] = pattern(5, 2);
    register_gst("alpha", 7, 0, -1, 512, "1.0");
    register_gst("reader-only", 8, -1, 1);
    register_gst("gamma", 9, 2, 2, 64, "2.3.4");
    capture_gst();
    EXPECT_EQ(meta_block({{"alpha", "1.0", 7, writer_output[0]}, {"gamma", "2.3.4", 9, writer_output[2]}}),
              captured());
    // The one live block is the snapshot itself; a working buffer left by the capture would raise
    // the count.
    EXPECT_EQ(1, k32_live_heap_blocks());
}

TEST_F(GstCapture, NoWriterDropsThePreviousSnapshot) {
    // A snapshot left by an earlier capture.
    gst_snapshot = (uint8_t *)HeapAlloc(GetProcessHeap(), 0, 100);
    // The source block is 24 + 72 + 4 = 100 bytes, so copying 80 stays inside both it and the
    // allocation. The cut content does not matter, because the capture is expected to discard it.
    std::memcpy(gst_snapshot, meta_block({{"old", "1", 1, pattern(4, 1)}}).data(), 80);
    gst_snapshot_size = 80;
    register_gst("reader-only", 8, -1, 0);
    capture_gst();
    uint32_t size = 123;
    EXPECT_EQ(nullptr, gst_captured(&size));
    EXPECT_EQ(0u, size);
    EXPECT_EQ(0, k32_live_heap_blocks());

    // With no snapshot the hook must leave even a fully qualifying file as it is.
    Bytes image = gst_native(4);
    std::string path = host_wrote("a.gst", image, image);
    gst_after_native_write(path.c_str(), (uint32_t)image.size(), (uint32_t)image.size());
    EXPECT_EQ(image, read_file(path));
}

// Writers that produce nothing, or overrun their capacity, leave a buffer
// with nothing to append.
class GstEmptyBlock : public GstCapture, public ::testing::WithParamInterface<size_t> {};

TEST_P(GstEmptyBlock, LeavesABufferOfSizeZeroAndAppendsNothing) {
    writer_output[0] = pattern(GetParam(), 3);
    register_gst("alpha", 7, 0, -1, 64);
    capture_gst();
    uint32_t size = 99;
    // A registered writer keeps the pointer non-null even when it yields nothing; only the size
    // tells the append that there is nothing to write.
    EXPECT_NE(nullptr, gst_captured(&size));
    EXPECT_EQ(0u, size);

    Bytes image = gst_native(2);
    std::string path = host_wrote("empty.gst", image, image);
    gst_after_native_write(path.c_str(), (uint32_t)image.size(), (uint32_t)image.size());
    EXPECT_EQ(image, read_file(path));
}

// 65 is one above the capacity of 64 registered in the test: the writer stores 64 bytes but
// reports 65, and the section is dropped.
INSTANTIATE_TEST_SUITE_P(WriterOutput, GstEmptyBlock, ::testing::Values(0u, 65u));

TEST_F(GstCapture, EveryCaptureReplacesTheSnapshot) {
    writer_output[0] = pattern(10, 1);
    register_gst("alpha", 7, 0, -1);
    capture_gst();
    writer_output[0] = pattern(20, 2);
    capture_gst();
    EXPECT_EQ(meta_block({{"alpha", "1.2", 7, writer_output[0]}}), captured());
    // A count of 2 would mean that the first snapshot was not released when the second took its
    // place.
    EXPECT_EQ(1, k32_live_heap_blocks());
}

TEST_F(GstCapture, WithoutLoaderModulesTheHookCaptures) {
    writer_output[0] = pattern(10, 1);
    register_gst("alpha", 7, 0, -1);
    gst_capture_native();
    EXPECT_EQ(meta_block({{"alpha", "1.2", 7, writer_output[0]}}), captured());
}

// A writer that calls back into the plugin is refused there: the snapshot
// being built is neither freed nor replaced, and no load starts.
const gst_io_table *io_from_writer;
// The start value is neither 0 nor 1, so a 0 seen by the test proves that the hook ran and that
// the load was refused.
int load_from_writer = -5;
// Writer hooks take no arguments, so the table comes in and the load result goes out through the
// two globals above.
void reenter_from_writer() {
    io_from_writer->capture();
    uint8_t native[8000] = {};
    load_from_writer = io_from_writer->load(nullptr, 0, native, native + kTailAt, 1);
}

TEST_F(GstCapture, WriterCannotCaptureOrLoadDuringTheCapture) {
    io_from_writer = J5GST_GetMetadataIO(1);
    writer_output[0] = pattern(40, 1);
    writer_hook[0] = reenter_from_writer;
    // The section also has a reader, so a load that was not refused would show up in reader_calls.
    register_gst("alpha", 7, 0, 1);
    io_from_writer->capture();
    EXPECT_EQ(meta_block({{"alpha", "1.2", 7, writer_output[0]}}), captured());
    EXPECT_EQ(0, load_from_writer);
    EXPECT_TRUE(reader_calls().empty());
    EXPECT_EQ(1, k32_live_heap_blocks());
    // The dispatch marker must be back at zero, or later captures and loads would be refused as
    // well.
    EXPECT_EQ(0, dispatching);
}

class GstAppend : public GstCapture {
protected:
    Bytes block;
    void SetUp() override {
        // The base SetUp clears writer_output, so it has to run before the outputs are filled.
        GstCapture::SetUp();
        writer_output[0] = pattern(200, 4);
        writer_output[1] = pattern(1, 5);
        register_gst("alpha", 7, 0, -1);
        register_gst("beta", 3, 1, -1, 16, "4");
        capture_gst();
        block = meta_block({{"alpha", "1.2", 7, writer_output[0]}, {"beta", "4", 3, writer_output[1]}});
        // The derived tests compare files with this block of 24 + (72 + 200) + (72 + 1) = 369
        // bytes, so a wrong capture stops them here.
        ASSERT_EQ(block, captured());
    }
};

TEST_F(GstAppend, AppendsTheSnapshotBehindTheNativeImage) {
    // The counts give native sizes of 6312, 6330, 20298 and 265512 bytes, which include the
    // smallest and the largest accepted.
    for (uint32_t records : {0u, 1u, 777u, 14400u}) {
        SCOPED_TRACE(records);
        Bytes image = gst_native(records);
        std::string path = host_wrote("a.gst", image, image);
        gst_after_native_write(path.c_str(), (uint32_t)image.size(), (uint32_t)image.size());
        EXPECT_EQ(cat(image, block), read_file(path));
    }
    EXPECT_TRUE(logged().empty());
    EXPECT_EQ(1, k32_live_heap_blocks());
}

// An append does not use up the snapshot: it stays until another capture replaces it.
TEST_F(GstAppend, TwoWritesAfterOneCaptureReceiveTheSameBlock) {
    Bytes first = gst_native(3), second = gst_native(9);
    std::string a = host_wrote("a.gst", first, first);
    gst_after_native_write(a.c_str(), (uint32_t)first.size(), (uint32_t)first.size());
    // The second image has to replace the first in host memory before its append, because the file
    // is compared with that memory.
    std::string b = host_wrote("b.gst", second, second);
    gst_after_native_write(b.c_str(), (uint32_t)second.size(), (uint32_t)second.size());
    EXPECT_EQ(cat(first, block), read_file(a));
    EXPECT_EQ(cat(second, block), read_file(b));
}

TEST_F(GstAppend, WritesThatDoNotQualifyGetNothing) {
    Bytes max = gst_native(14400);
    // 14400 records make 265512 bytes, so this image is one byte over the upper bound, and the
    // next is one byte under the lower bound of 6312.
    Bytes over = cat(max, {0x42});
    Bytes under(max.begin(), max.begin() + 6311);
    Bytes image = gst_native(20);
    Bytes differs_first = image, differs_last = image, differs_middle = image;
    // The three variants keep the file size, so only a comparison of the contents can reject them.
    // The last one turns the record count from 20 into 16.
    differs_first[0] ^= 1;
    differs_last.back() ^= 0x80;
    differs_middle[kCountAt] ^= 4;
    struct Case {
        const char *what;
        Bytes image, on_disk;
        uint32_t requested, written;
        bool create = true;
    } cases[] = {
        {"requested 6311", under, under, 6311, 6311},
        {"requested 265513", over, over, 265513, 265513},
        {"fewer bytes written than requested", image, image, (uint32_t)image.size(),
         (uint32_t)image.size() - 1},
        {"more bytes written than requested", image, image, (uint32_t)image.size(),
         (uint32_t)image.size() + 1},
        {"file already carries a block", image, cat(image, block), (uint32_t)image.size(),
         (uint32_t)image.size()},
        {"file one byte longer", image, cat(image, {0}), (uint32_t)image.size(), (uint32_t)image.size()},
        {"file one byte shorter", image, Bytes(image.begin(), image.end() - 1), (uint32_t)image.size(),
         (uint32_t)image.size()},
        {"first byte differs", image, differs_first, (uint32_t)image.size(), (uint32_t)image.size()},
        {"last byte differs", image, differs_last, (uint32_t)image.size(), (uint32_t)image.size()},
        {"record count differs", image, differs_middle, (uint32_t)image.size(), (uint32_t)image.size()},
        {"no file at the path", image, image, (uint32_t)image.size(), (uint32_t)image.size(), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = host_wrote("q.gst", c.image, c.on_disk);
        // The host still holds a matching image here; the hook must not create the file in order
        // to append to it.
        if (!c.create) std::remove(path.c_str());
        gst_after_native_write(path.c_str(), c.requested, c.written);
        if (c.create)
            EXPECT_EQ(c.on_disk, read_file(path));
        else
            EXPECT_FALSE(file_exists(path));
    }
    // A write that does not qualify is a normal case, not a failed append, so nothing is logged.
    EXPECT_TRUE(logged().empty());
    EXPECT_EQ(1, k32_live_heap_blocks());
}

// The sizes are 6312 and 265512, the inner neighbours of the 6311 and 265513 refused in the test
// above.
TEST_F(GstAppend, RequestedCountBoundsThatPass) {
    for (uint32_t records : {0u, 14400u}) {
        SCOPED_TRACE(records);
        Bytes image = gst_native(records);
        std::string path = host_wrote("b.gst", image, image);
        gst_after_native_write(path.c_str(), (uint32_t)image.size(), (uint32_t)image.size());
        EXPECT_EQ(cat(image, block), read_file(path));
    }
}

// A block goes only where the load looks for it and behind header words the
// load accepts: every block appended is found and taken by the next load,
// and an image the load would refuse or misread keeps its native bytes.
TEST_F(GstAppend, AppendsOnlyWhatTheLoadFindsAndTakes) {
    Bytes image = gst_native(20);
    // Takes the bytes by value, so each case changes its own copy and image stays sound for the
    // next.
    auto with = [](Bytes b, uint32_t at, uint32_t value) {
        put_u32(b, at, value);
        return b;
    };
    struct Case {
        const char *what;
        Bytes image;
        bool appended;
    } cases[] = {
        {"sound image", image, true},
        {"word at 4416 is 16", with(image, kExtraWordAt, 16), true},
        {"word at 4416 is 17", with(image, kExtraWordAt, 17), false},
        {"word at 4416 is 0xFFFFFFFF", with(image, kExtraWordAt, 0xFFFFFFFF), false},
        {"header word 6307", with(image, 0, 6307), false},
        {"header word 6309", with(image, 0, 6309), false},
        {"4 bytes more than the records", cat(image, {1, 2, 3, 4}), false},
        {"17 bytes more than the records", cat(image, Bytes(17, 5)), false},
        {"one record fewer than counted", Bytes(image.begin(), image.end() - 18), false},
        {"count 14401", with(gst_native(14400), kCountAt, 14401), false},
        // 6312 + 18n wraps to 6326, a count the requested size would match.
        {"count 238609295", with(cat(gst_native(0), Bytes(14, 6)), kCountAt, 238609295u), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = host_wrote("p.gst", c.image, c.image);
        // Requested, written and file sizes all agree, so a refusal can only come from the words
        // inside the image or from their relation to its size.
        const uint32_t requested = (uint32_t)c.image.size();
        gst_after_native_write(path.c_str(), requested, requested);
        Bytes now = read_file(path);
        EXPECT_EQ(c.appended ? cat(c.image, block) : c.image, now);
        // The probe answers with the native length when it finds a block, 6312 + 18 * 20 = 6672
        // for the sound image, and 0 when there is none.
        int32_t probed = gst_probe_native(path.c_str());
        EXPECT_EQ(c.appended ? (int32_t)requested : 0, probed);
        // Ends the load that the probe began, so no input is carried into the next case or into
        // the heap count below.
        gst_commit_native();
    }
    EXPECT_TRUE(logged().empty());
    EXPECT_EQ(1, k32_live_heap_blocks());
}

}  // namespace
