/* The numbers the plugin and the simulated host both take from the same
   headers (host RVAs, data offsets, sizes, link start values, manifest
   words), checked once against values written out here by hand from the
   host's description. A wrong number in a header would otherwise be wrong
   on both sides and pass every other test. */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "host/globals.h"
#include "engine/manifest.h"
#include "host/host_map.h"
#include "host/loader_module.h"
#include "patches/table.h"

namespace {

struct Row {
    const char *name;
    uint32_t kind, rva, len;
    const char *expect;
    const uint8_t *thunk;
    const j5_link *link;
};

const Row ROWS[9] = {
    {"rp4-meta.native-base", 1, 0x11312C, 5, "e8 ef e5 03 00", rp4_base_wrap, nullptr},
    {"rp4-meta.career-close", 1, 0x113164, 5, "e8 67 31 03 00", rp4_close_wrap, nullptr},
    {"rp4-meta.ghost-close", 1, 0x11319E, 5, "e8 2d 31 03 00", rp4_close_wrap, nullptr},
    {"rp4-meta.restore", 8, 0x112690, 5, "53 51 56 57 55", rp4_restore_wrap, &rp4_restore_link},
    {"gst-meta.native-write", 8, 0x151720, 6, "51 56 57 83 ec 0c", gst_file_write_wrap, &gst_file_write_link},
    {"gst-meta.native-capture", 2, 0xC663F, 5, "bf b0 21 74 00", gst_capture_wrap, nullptr},
    {"gst-meta.native-size", 1, 0xC67B1, 5, "e8 2a eb 08 00", gst_size_wrap, nullptr},
    {"gst-meta.native-read", 1, 0xC67D8, 5, "e8 23 eb 08 00", gst_read_wrap, nullptr},
    {"gst-meta.native-commit", 2, 0xC6816, 5, "ba 01 00 00 00", gst_commit_wrap, nullptr},
};

TEST(HostMap, PatchTableRows) {
    for (int i = 0; i < 9; ++i) {
        const Row &want = ROWS[i];
        const j5_def &got = defs[i];
        SCOPED_TRACE(want.name);
        EXPECT_STREQ(got.name, want.name);
        EXPECT_EQ(got.kind, want.kind);
        EXPECT_EQ(got.rva, want.rva);
        EXPECT_EQ(got.len, want.len);
        EXPECT_STREQ(got.expect, want.expect);
        EXPECT_EQ(got.target, (const void *)want.thunk);
        EXPECT_EQ(got.reserved, 0u);
        if (want.link) EXPECT_EQ(got.link, want.link);
        else EXPECT_EQ(got.bytes, nullptr);
    }
    EXPECT_EQ(j5_def_table, &defs[0]);
    EXPECT_EQ(j5_def_count, 9u);
}

/* The CALLs the expected bytes encode lead where the host's routines are. */
TEST(HostMap, ExpectedCallsReachTheHostRoutines) {
    struct Call {
        int row;
        uint32_t routine;
    } calls[] = {{0, 0x151720}, {1, 0x1462D0}, {2, 0x1462D0}, {6, 0x1552E0}, {7, 0x155300}};
    for (const Call &c : calls) {
        unsigned b[5];
        ASSERT_EQ(std::sscanf(ROWS[c.row].expect, "%x %x %x %x %x", &b[0], &b[1], &b[2], &b[3], &b[4]), 5);
        uint32_t rel = b[1] | b[2] << 8 | b[3] << 16 | b[4] << 24;
        EXPECT_EQ(b[0], 0xE8u) << ROWS[c.row].name;
        EXPECT_EQ(ROWS[c.row].rva + 5 + rel, c.routine) << ROWS[c.row].name;
    }
}

TEST(HostMap, BoundHostAddresses) {
    const uintptr_t base = 0x10000000;
    j5_apply_ctx ctx{};
    ctx.abi = 2;
    ctx.base = base;
    j5_bind_host(&ctx);
    EXPECT_EQ(game, base);
    EXPECT_EQ(rp4_native_write, base + 0x151720);
    EXPECT_EQ(rp4_native_close, base + 0x1462D0);
    EXPECT_EQ(gst_write_caller, base + 0xC6356);
    EXPECT_EQ(gst_capture_back, base + 0xC6644);
    EXPECT_EQ(gst_size_native, base + 0x1552E0);
    EXPECT_EQ(gst_read_native, base + 0x155300);
    EXPECT_EQ(gst_commit_back, base + 0xC681B);

    std::set<uint32_t> rvas = {rp4_native_write - base, rp4_native_close - base, gst_write_caller - base,
                               gst_capture_back - base, gst_size_native - base, gst_read_native - base,
                               gst_commit_back - base};
    for (const j5_def &d : defs) rvas.insert(d.rva);
    EXPECT_EQ(rvas.size(), 15u) << "the fifteen code RVAs";
}

TEST(HostMap, CodeRvasTheSimulatedHostIsBuiltOn) {
    const struct {
        uint32_t got, want;
    } rvas[] = {
        {HOST_RVA_RP4_BASE_CALL, 0x11312C},  {HOST_RVA_RP4_CAREER_CLOSE_CALL, 0x113164},
        {HOST_RVA_RP4_GHOST_CLOSE_CALL, 0x11319E}, {HOST_RVA_RP4_RESTORE, 0x112690},
        {HOST_RVA_NATIVE_WRITE, 0x151720},   {HOST_RVA_NATIVE_CLOSE, 0x1462D0},
        {HOST_RVA_GST_WRITE_CALLER, 0xC6356}, {HOST_RVA_GST_CAPTURE, 0xC663F},
        {HOST_RVA_GST_CAPTURE_BACK, 0xC6644}, {HOST_RVA_GST_SIZE_CALL, 0xC67B1},
        {HOST_RVA_GST_SIZE_NATIVE, 0x1552E0}, {HOST_RVA_GST_READ_CALL, 0xC67D8},
        {HOST_RVA_GST_READ_NATIVE, 0x155300}, {HOST_RVA_GST_COMMIT, 0xC6816},
        {HOST_RVA_GST_COMMIT_BACK, 0xC681B},
    };
    for (const auto &r : rvas) EXPECT_EQ(r.got, r.want);
    EXPECT_EQ(HOST_FIXED_BASE, 0x400000u);
}

TEST(HostMap, DataOffsetsAndSizes) {
    EXPECT_EQ(HOST_RP4_IMAGE, 0x4295ECu);
    EXPECT_EQ(HOST_GST_IMAGE, 0x3421B0u);
    EXPECT_EQ(HOST_GST_TARGET, 0x3C3C04u);
    EXPECT_EQ(HOST_GST_TARGET_TAIL, 0x3C4D64u);
    EXPECT_EQ(HOST_SAVE_SKIP_WORD, 0x4290A0u);
    EXPECT_EQ(HOST_DEFER_WORD_A, 0x3C3C00u);
    EXPECT_EQ(HOST_DEFER_WORD_B, 0x3C4BF4u);
    EXPECT_EQ(HOST_RESTORE_PATH, 0x452538u);
    EXPECT_EQ(HOST_GST_TARGET_TAIL - HOST_GST_TARGET, 4448u);
    EXPECT_EQ(HOST_DEFER_WORD_B - HOST_GST_TARGET, 4080u);
    EXPECT_EQ(RP4_BASE_SIZE, 167596u);
    EXPECT_EQ(GST_HEADER_SIZE, 6308u);
}

/* The capture thunk redoes MOV EDI, 0x7421B0 with the absolute address. */
TEST(HostMap, CaptureThunkCarriesTheImageAtTheFixedBase) {
    const uint8_t mov_edi[5] = {0xBF, 0xB0, 0x21, 0x74, 0x00};
    const uint8_t *code = gst_capture_wrap;
    bool found = false;
    for (int i = 0; i < 96 && !found; ++i) found = std::memcmp(code + i, mov_edi, 5) == 0;
    EXPECT_TRUE(found);
}

TEST(HostMap, LinkRecordsStartAtTheFixedEntries) {
    EXPECT_EQ(rp4_restore_link.abi, 1u);
    EXPECT_EQ(rp4_restore_link.next, 0x512690u);
    EXPECT_EQ(rp4_restore_link.spare, 0u);
    EXPECT_EQ(rp4_restore_link.reserved, 0u);
    EXPECT_EQ(gst_file_write_link.abi, 1u);
    EXPECT_EQ(gst_file_write_link.next, 0x551720u);
    EXPECT_EQ(gst_file_write_link.spare, 0u);
    EXPECT_EQ(gst_file_write_link.reserved, 0u);
}

TEST(HostMap, ManifestWords) {
    const uint32_t *words = (const uint32_t *)&j5_manifest_data;
    EXPECT_EQ(words[0], 2u);
    EXPECT_STREQ(j5_manifest_data.id, "trailmark");
    EXPECT_EQ(j5_manifest_data.name, j5_manifest_data.id) << "the same string";
    EXPECT_STREQ(j5_manifest_data.version, "1.1.0");
    EXPECT_EQ(words[4], 89u);
    EXPECT_STREQ((const char *)(uintptr_t)words[5], "cc eb fd 90 90 90 90");
    EXPECT_EQ(words[6], 0x1000u);
    for (int w = 7; w <= 14; ++w) EXPECT_EQ(words[w], 0u) << "word " << w;
    EXPECT_STREQ((const char *)(uintptr_t)words[15], "Shared per-patch metadata sections in RP4 and GST files");
    EXPECT_EQ(sizeof j5_manifest_data, 64u);
}

TEST(HostMap, LoaderModuleNamesInOrder) {
    const char *const want[5] = {"ddraw.dll", "version.dll", "winmm.dll", "dinput.dll", "wsock32.dll"};
    for (int i = 0; i < 5; ++i) EXPECT_STREQ(j5_loader_module_names[i], want[i]);
}

}  // namespace
