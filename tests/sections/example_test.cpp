// The example plugin against the real trailmark.so: registration through
// the exports it finds itself, and its GST section captured and delivered
// through the IO table.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/host_map.h"
#include "host/loader_abi.h"
#include "sections/trailmark_sections.h"
#include "tests/support/log_capture.h"

namespace {

int J5_CDECL refuse_writes(uint32_t, const void *, uint32_t, const char *) { return 0; }

using init_fn = int(J5_CDECL *)(void);
using report_fn = unsigned(J5_CDECL *)(char *, unsigned);
using apply_fn = int(J5_CDECL *)(const j5_apply_ctx *);

std::string report(report_fn fn) {
    char buf[512];
    unsigned n = fn(buf, sizeof buf);
    EXPECT_LT(n, sizeof buf);
    return buf;
}

TEST(ExamplePlugin, RegistersAndKeepsWhatItsReaderReceived) {
    void *core = dlopen(TRAILMARK_SO, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(core, nullptr) << dlerror();
    void *example = dlopen(EXAMPLE_SO, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(example, nullptr) << dlerror();
    auto init = (init_fn)dlsym(example, "example_sections_init");
    auto show = (report_fn)dlsym(example, "example_sections_report");
    auto apply = (apply_fn)dlsym(core, "J5_Apply");
    auto get_io = (J5GST_GetMetadataIO_fn)dlsym(core, "J5GST_GetMetadataIO");
    ASSERT_TRUE(init && show && apply && get_io);

    // Before J5_Apply the host is not bound and registration is refused.
    EXPECT_EQ(init(), 0);

    // A region without host code: every patch is refused, but J5_Apply has
    // bound the host by then.
    std::vector<uint8_t> region(HOST_REGION_SIZE, 0);
    j5_apply_ctx ctx{J5_APPLY_ABI, (uintptr_t)region.data(), 0, refuse_writes, capture_log};
    apply(&ctx);
    EXPECT_EQ(init(), 1);
    EXPECT_EQ(init(), 0);  // names stay taken
    EXPECT_EQ(report(show), "rp4 example.notes: not called\ngst example.state: not called\n");

    const gst_io_table *io = get_io(J5_SECTIONS_ABI);
    ASSERT_NE(io, nullptr);
    io->capture();
    uint32_t size = 0;
    const uint8_t *block = io->captured(&size);
    ASSERT_GT(size, 0u);
    std::vector<uint8_t> copy(block, block + size);
    EXPECT_EQ(io->has_reader(copy.data(), size, "example.state", 2), 1);
    EXPECT_EQ(io->has_reader(copy.data(), size, "example.notes", 1), 0);

    char native[4448 + 16] = {}, *tail = native + 4448;
    EXPECT_EQ(io->load(copy.data(), size, native, tail, 0), 1);
    EXPECT_EQ(report(show), "rp4 example.notes: not called\ngst example.state: not called\n");
    EXPECT_EQ(io->load(copy.data(), size, native, tail, 1), 1);
    // The block is gone; what the reader kept is its own copy.
    std::fill(copy.begin(), copy.end(), 0);
    copy.clear();
    copy.shrink_to_fit();
    EXPECT_EQ(report(show),
              "rp4 example.notes: not called\n"
              "gst example.state: present, version 1.0, format 2, 8 byte(s) \"EXG1....\"\n");

    // A load without the section.
    EXPECT_EQ(io->load(nullptr, 0, native, tail, 1), 1);
    EXPECT_EQ(report(show), "rp4 example.notes: not called\ngst example.state: absent\n");
    // A short buffer still gets a terminated prefix and the full length.
    char small[8];
    EXPECT_EQ(show(small, sizeof small), std::string("rp4 example.notes: not called\ngst example.state: absent\n").size());
    EXPECT_STREQ(small, "rp4 exa");
}

}  // namespace
