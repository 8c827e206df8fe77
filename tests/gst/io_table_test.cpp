/*
 * Drives capture, fetch, reader test and load through the function table that J5GST_GetMetadataIO
 * hands out. The round trip captures first, passes the fetched block to has_reader and load, and
 * ends with the hooked write appending that same capture. The GstHasReader tests use a handmade
 * block to cover refused arguments, a block that must not be touched, and calls made from inside a
 * running reader.
 */
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

#include "gst/capture.h"
#include "gst/io_table.h"
#include "posix/faults.h"
#include "tests/gst/gst_files.h"

namespace {

TEST(GstIoTable, OnlyVersionOneGetsTheTable) {
    FakeHost host;
    const gst_io_table *table = J5GST_GetMetadataIO(1);
    ASSERT_NE(nullptr, table);
    // Repeated requests return the same table, so a caller may keep the pointer.
    EXPECT_EQ(table, J5GST_GetMetadataIO(1));
    for (uint32_t abi : {0u, 2u, 0xFFFFFFFFu}) EXPECT_EQ(nullptr, J5GST_GetMetadataIO(abi)) << abi;
}

// Capture, fetch, test and load through the table alone; the hooked write
// then appends the table's capture.
TEST(GstIoTable, RoundTripThroughTheTable) {
    FakeHost host;
    TempDir dir;
    reset_callbacks();
    writer_output[0] = pattern(77, 1);
    register_gst("alpha", 9, 0, 0, 128, "2.0");
    const gst_io_table *io_table = J5GST_GetMetadataIO(1);

    io_table->capture();
    uint32_t size = 0;
    const uint8_t *block = io_table->captured(&size);
    Bytes expected = meta_block({{"alpha", "2.0", 9, writer_output[0]}});
    ASSERT_EQ(expected, Bytes(block, block + size));
    EXPECT_EQ(1, io_table->has_reader(block, size, "alpha", 9));

    // The buffers can be this small because the recording reader only notes their addresses and
    // does not write to them.
    uint8_t native[16], tail[16];
    EXPECT_EQ(1, io_table->load(block, size, native, tail, 1));
    ASSERT_EQ(1u, reader_calls().size());
    EXPECT_EQ(STATUS_PRESENT, reader_calls()[0].status);
    // The reader is pointed into the caller's block, past the 24-byte block header and the 72-byte
    // section header, not at a copy.
    EXPECT_EQ(block + 24 + 72, reader_calls()[0].data_at);
    EXPECT_EQ((void *)native, reader_calls()[0].native);
    EXPECT_EQ((void *)tail, reader_calls()[0].tail);

    Bytes image = gst_native(3);
    std::memcpy(host.at(HOST_GST_IMAGE), image.data(), image.size());
    std::string path = dir.file("t.gst");
    write_file(path, image);
    gst_after_native_write(path.c_str(), (uint32_t)image.size(), (uint32_t)image.size());
    EXPECT_EQ(cat(image, expected), read_file(path));
    reset_callbacks();
}

class GstHasReader : public ::testing::Test {
protected:
    FakeHost host;
    // The block is 24 + (72 + 20) + (72 + 3) = 191 bytes. It holds alpha and wonly but not beta,
    // so a section and its reader can each be missing on their own.
    Bytes block = meta_block({{"alpha", "1", 9, pattern(20, 1)}, {"wonly", "1", 4, pattern(3, 2)}});

    void SetUp() override {
        reset_callbacks();
        register_gst("alpha", 1, -1, 0);  // the registered format plays no part
        register_gst("wonly", 4, 1, -1);
        register_gst("beta", 4, -1, 2);
    }
    void TearDown() override { reset_callbacks(); }
};

TEST_F(GstHasReader, Cases) {
    Bytes bad_crc = block;
    // Byte 30 is padding behind the name alpha, which fills bytes 24 to 28. The name still
    // matches, so only the checksum can reject this block.
    bad_crc[30] ^= 1;
    struct Case {
        const char *what;
        const uint8_t *block;
        uint32_t size;
        const char *name;
        uint32_t format;
        int expect;
    } cases[] = {
        {"section with a reader, its format", block.data(), (uint32_t)block.size(), "alpha", 9, 1},
        {"another format", block.data(), (uint32_t)block.size(), "alpha", 1, 0},
        {"writer-only registration", block.data(), (uint32_t)block.size(), "wonly", 4, 0},
        {"reader registered, section missing", block.data(), (uint32_t)block.size(), "beta", 4, 0},
        {"name differs in case", block.data(), (uint32_t)block.size(), "Alpha", 9, 0},
        {"name is a prefix", block.data(), (uint32_t)block.size(), "alph", 9, 0},
        {"size 0", block.data(), 0, "alpha", 9, 0},
        {"23 bytes", block.data(), 23, "alpha", 9, 0},
        {"size one short", block.data(), (uint32_t)block.size() - 1, "alpha", 9, 0},
        {"checksum mismatch", bad_crc.data(), (uint32_t)bad_crc.size(), "alpha", 9, 0},
        {"null block", nullptr, (uint32_t)block.size(), "alpha", 9, 0},
        {"null name", block.data(), (uint32_t)block.size(), nullptr, 9, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.expect, gst_has_reader(c.block, c.size, c.name, c.format));
    }
    // The question is answered from the registrations and the block alone, without running a
    // reader.
    EXPECT_TRUE(reader_calls().empty());
}

TEST_F(GstHasReader, UnclaimedNameIsAnsweredWithoutReadingTheBlock) {
    long page = sysconf(_SC_PAGESIZE);
    // Any read of this page ends the process, so getting an answer at all proves that the
    // registrations are consulted first. The size of 200 is above the 24-byte header, so it is not
    // a short size that keeps the block unread.
    void *sealed = mmap(nullptr, (size_t)page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(MAP_FAILED, sealed);
    EXPECT_EQ(0, gst_has_reader((const uint8_t *)sealed, 200, "nobody", 9));
    EXPECT_EQ(0, gst_has_reader((const uint8_t *)sealed, 200, "wonly", 4));
    munmap(sealed, (size_t)page);
}

// Entries 1 and 3 work from inside a reader; entries 0 and 2 are refused.
struct Inside {
    const gst_io_table *table;
    const Bytes *block;
    // Start values that neither call returns, so the checks also show that the hook ran.
    int has = -1, load = -1;
    const uint8_t *captured_before, *captured_after;
} inside;

// Fetches before and after the capture attempt: an unchanged pointer shows that the snapshot was
// neither freed nor replaced while a reader was running.
void use_table_inside_reader() {
    uint32_t size = 0;
    inside.captured_before = inside.table->captured(&size);
    inside.table->capture();
    inside.captured_after = inside.table->captured(&size);
    inside.has = inside.table->has_reader(inside.block->data(), (uint32_t)inside.block->size(), "alpha", 9);
    uint8_t native[8];
    inside.load = inside.table->load(nullptr, 0, native, native, 0);
}

TEST_F(GstHasReader, InsideAReaderOnlyFetchAndTestWork) {
    // Gives the writer of wonly some output, so the capture below has a section to store.
    writer_output[1] = pattern(3, 5);
    inside = Inside{J5GST_GetMetadataIO(1), &block};
    // Has to come before the load, because a capture is refused once the reader runs and there
    // would be no snapshot to fetch.
    inside.table->capture();
    reader_hook[0] = use_table_inside_reader;
    uint8_t native[8];
    // The refused calls inside the reader do not spoil the outer load, which still reports
    // success.
    EXPECT_EQ(1, inside.table->load(block.data(), (uint32_t)block.size(), native, native, 1));
    EXPECT_EQ(1, inside.has);
    EXPECT_EQ(0, inside.load);
    EXPECT_NE(nullptr, inside.captured_before);
    EXPECT_EQ(inside.captured_before, inside.captured_after);
    EXPECT_EQ(1, k32_live_heap_blocks());
}

}  // namespace
