// The example plugin against the real trailmark.so, started the way the
// loader starts it: its J5_Apply, with an apply context, before trailmark is
// loaded, before trailmark's J5_Apply and after it. Then its GST section
// captured and delivered through the IO table.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/host_map.h"
#include "host/loader_abi.h"
#include "trailmark_sections.h"
#include "tests/support/log_capture.h"

namespace {

int J5_CDECL refuse_writes(uint32_t, const void *, uint32_t, const char *) { return 0; }

using report_fn = unsigned(J5_CDECL *)(char *, unsigned);

std::string report(report_fn fn) {
    char buf[512];
    unsigned n = fn(buf, sizeof buf);
    EXPECT_LT(n, sizeof buf);
    return buf;
}

// What was logged since the last call, and a fresh start.
std::vector<std::string> take_log() {
    std::vector<std::string> lines = logged();
    logged().clear();
    return lines;
}

// The example's lines on a refused registration: the reason from
// trailmark's diagnostics table when it has one.
std::vector<std::string> refused(const j5_diagnostics *diagnostics, const std::string &what, uint32_t reason) {
    if (diagnostics == nullptr) return {"example_sections: " + what + " refused (this trailmark.so gives no reason)"};
    std::vector<std::string> lines = {"example_sections: " + what + " refused: " + diagnostics->refusal_text(reason)};
    if (reason == J5_REFUSED_NOT_APPLIED)
        lines.push_back("example_sections: trailmark is not applied yet: the loader must apply trailmark.so before "
                        "this plugin");
    return lines;
}

TEST(ExamplePlugin, StartedByTheLoaderAfterTrailmark) {
    logged().clear();
    void *example = dlopen(EXAMPLE_SO, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(example, nullptr) << dlerror();
    auto start = (J5_Apply_fn)dlsym(example, "J5_Apply");
    auto init = (int(J5_CDECL *)(void))dlsym(example, "example_sections_init");
    auto show = (report_fn)dlsym(example, "example_sections_report");
    auto manifest = (const j5_manifest *)dlsym(example, "j5_manifest_data");
    auto def_table = (const void *const *)dlsym(example, "j5_def_table");
    auto def_count = (const uint32_t *)dlsym(example, "j5_def_count");
    ASSERT_TRUE(start && init && show && manifest && def_table && def_count);

    std::vector<uint8_t> region(HOST_REGION_SIZE, 0);
    j5_apply_ctx ctx{J5_APPLY_ABI, (uintptr_t)region.data(), 0, refuse_writes, capture_log};

    // Without trailmark loaded.
    EXPECT_EQ(start(&ctx), 0);
    EXPECT_EQ(take_log(), std::vector<std::string>{
                              "example_sections: trailmark.so is not loaded: install it with the game's other plugins"});

    void *core = dlopen(TRAILMARK_SO, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(core, nullptr) << dlerror();
    auto apply = (J5_Apply_fn)dlsym(core, "J5_Apply");
    auto get_io = (J5GST_GetMetadataIO_fn)dlsym(core, "J5GST_GetMetadataIO");
    auto core_manifest = (const j5_manifest *)dlsym(core, "j5_manifest_data");
    ASSERT_TRUE(apply && get_io && core_manifest);
    auto get_diagnostics = (J5_GetDiagnostics_fn)dlsym(core, "J5_GetDiagnostics");
    const j5_diagnostics *diagnostics = get_diagnostics ? get_diagnostics(J5_DIAGNOSTICS_ABI) : nullptr;

    // The loader's records: a manifest for the same game as trailmark's,
    // and no patches.
    EXPECT_STREQ(manifest->id, "example_sections");
    EXPECT_STREQ(manifest->version, "1.0.0");
    EXPECT_EQ(manifest->word0, core_manifest->word0);
    EXPECT_EQ(manifest->word4, core_manifest->word4);
    EXPECT_STREQ(manifest->word5, core_manifest->word5);
    EXPECT_EQ(manifest->word6, core_manifest->word6);
    for (uint32_t w : manifest->words7_14) EXPECT_EQ(w, 0u);
    EXPECT_EQ(*def_count, 0u);
    EXPECT_EQ(*def_table, nullptr);

    // Contexts a loader must not give: nothing is registered or logged.
    struct BadContext {
        const char *what;
        bool null;
        uint32_t abi;
        j5_log_fn log;
    } bad[] = {{"null", true, J5_APPLY_ABI, capture_log},
               {"abi 1", false, 1, capture_log},
               {"abi 3", false, 3, capture_log},
               {"no log", false, J5_APPLY_ABI, nullptr}};
    for (const BadContext &c : bad) {
        SCOPED_TRACE(c.what);
        j5_apply_ctx wrong{c.abi, ctx.base, 0, refuse_writes, c.log};
        EXPECT_EQ(start(c.null ? nullptr : &wrong), 0);
        EXPECT_EQ(take_log(), std::vector<std::string>{});
    }

    // Loaded, not applied yet: the loader started us too early.
    // With the reason known, the example stops at the first refusal.
    EXPECT_EQ(start(&ctx), 0);
    std::vector<std::string> early = refused(diagnostics, "RP4 section example.notes", J5_REFUSED_NOT_APPLIED);
    if (diagnostics == nullptr) early.push_back(refused(nullptr, "GST section example.state", 0)[0]);
    EXPECT_EQ(take_log(), early);

    // A region without host code: every patch is refused, but trailmark's
    // J5_Apply has bound the host by then.
    EXPECT_EQ(apply(&ctx), 0);
    take_log();
    EXPECT_EQ(start(&ctx), 1);
    EXPECT_EQ(take_log(), std::vector<std::string>{
                              "example_sections: registered RP4 section example.notes and GST section example.state"});
    // Names stay taken: a second start is refused, and says so.
    EXPECT_EQ(start(&ctx), 0);
    std::vector<std::string> twice = refused(diagnostics, "RP4 section example.notes", J5_REFUSED_DUPLICATE);
    for (const std::string &line : refused(diagnostics, "GST section example.state", J5_REFUSED_DUPLICATE))
        twice.push_back(line);
    EXPECT_EQ(take_log(), twice);
    EXPECT_EQ(init(), 0);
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
