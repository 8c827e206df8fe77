/* The real patch table applied by a loader whose write fails for row 4, the
   native write's entry: the hook is rolled back, the rows before it stay
   live, and J5_Apply reports the failure. */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "posix/faults.h"
#include "loader/apply_context.h"
#include "simgame/host_images.h"
#include "loader/trailmark_module.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace {

const uint8_t WRITE_ENTRY[6] = {0x51, 0x56, 0x57, 0x83, 0xEC, 0x0C};

j5_write_fn region_write;
std::vector<std::string> written;

extern "C" int J5_CDECL write_failing_at_native_write(uint32_t rva, const void *bytes, uint32_t len,
                                                      const char *name) {
    written.push_back(name ? name : "");
    if (rva == HOST_RVA_NATIVE_WRITE) return 0;
    return region_write(rva, bytes, len, name);
}

std::vector<int> statuses;
extern "C" uint32_t J5_CDECL writer(uint8_t *dest, uint32_t) {
    std::memcpy(dest, "row4", 4);
    return 4;
}
extern "C" void J5_CDECL reader(int status, const section_view *) { statuses.push_back(status); }

uint32_t rel32_destination(uint32_t rva) {
    uint32_t rel;
    std::memcpy(&rel, sim_at(rva) + 1, 4);
    return SIM_BASE + rva + 5 + rel;
}

TEST(ApplyFailure, FailedWriteAtRowFourRollsItBackAndKeepsRowsZeroToThree) {
    ASSERT_TRUE(sim_map_region());
    sim_install();
    std::vector<uint8_t> host_before(sim_at(SIM_IMAGE_RVA), sim_at(HOST_REGION_SIZE));
    TrailmarkModule plugin = load_trailmark(TRAILMARK_SO);
    const j5_def *defs = *plugin.def_table;
    ASSERT_EQ(defs[4].link->next, 0x551720u);

    j5_apply_ctx ctx = sim_apply_context(capture_log);
    region_write = ctx.write;
    ctx.write = write_failing_at_native_write;
    k32_reset_faults();
    long trampolines = k32_live_virtual_blocks();
    EXPECT_EQ(plugin.apply(&ctx), 0);

    EXPECT_TRUE(logged().empty()) << "a failed write is silent";
    EXPECT_EQ(written.size(), 5u) << "rows behind row 4 are not tried";
    EXPECT_EQ(defs[4].link->next, 0x551720u) << "gst_file_write_link is back at its start value";
    EXPECT_EQ(k32_calls(K32_VIRTUAL_ALLOC), 2u) << "rows 3 and 4 each made a trampoline";
    EXPECT_EQ(k32_live_virtual_blocks() - trampolines, 1) << "row 4's trampoline is released, row 3's stays";
    EXPECT_EQ(std::memcmp(sim_at(HOST_RVA_NATIVE_WRITE), WRITE_ENTRY, 6), 0);
    for (uint32_t row = 0; row < 4; ++row)
        EXPECT_EQ(rel32_destination(defs[row].rva), (uint32_t)(uintptr_t)defs[row].target) << defs[row].name;
    EXPECT_NE(defs[3].link->next, 0x512690u);
    for (uint32_t row = 4; row < 9; ++row)
        EXPECT_EQ(std::memcmp(sim_at(defs[row].rva), &host_before[defs[row].rva - SIM_IMAGE_RVA], defs[row].len), 0)
            << defs[row].name << " is untouched";

    // Rows 0 to 3 are live: an RP4 save gets its block, and the restore
    // entry, through row 3's trampoline, delivers it.
    ASSERT_EQ(plugin.rp4_register(1, "row4", "1", 1, 8, writer, reader), 1);
    TempDir dir;
    fill_rp4_image(4);
    std::string path = dir.file("live.rp4");
    sim_rp4_save(path, 0);
    EXPECT_EQ(read_file(path).size(), RP4_BASE_SIZE + 24 + 72 + 4);
    EXPECT_EQ(sim_record().writes.size(), 1u) << "the host's native write ran unhooked";
    sim_rp4_restore(path);
    EXPECT_EQ(sim_record().restores, 1u);
    EXPECT_EQ(statuses, std::vector<int>{STATUS_PRESENT});
}

}  // namespace
