/* The plugin applied while a loader module "version.dll" offers a
   shared-hook registry. Built three times: the registry accepts, answers
   ABI 2, or rejects (REGISTRY_ABI, REGISTRY_ACCEPTS). */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/host/host_files.h"
#include "tests/host/plugin_so.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace {

std::vector<int> rp4_statuses;
extern "C" uint32_t J5_CDECL writer(uint8_t *dest, uint32_t) {
    std::memcpy(dest, "reg", 3);
    return 3;
}
extern "C" void J5_CDECL reader(int status, const section_view *) { rp4_statuses.push_back(status); }

/* Where the CALL or JMP at a host site leads: an unpatched CALL site calls
   the host's own routine, a patched one the plugin's thunk. */
uint32_t rel32_destination(uint32_t rva) {
    uint32_t rel;
    std::memcpy(&rel, sim_at(rva) + 1, 4);
    return SIM_BASE + rva + 5 + rel;
}

const uint8_t RESTORE_ENTRY[5] = {0x53, 0x51, 0x56, 0x57, 0x55};
const uint8_t WRITE_ENTRY[6] = {0x51, 0x56, 0x57, 0x83, 0xEC, 0x0C};

TEST(Registry, EndToEnd) {
    void *module = dlopen(REGISTRY_MODULE, RTLD_NOW | RTLD_GLOBAL);
    ASSERT_NE(module, nullptr) << dlerror();
    auto configure = (void (*)(uintptr_t, int, int))dlsym(module, "test_registry_configure");
    auto calls = (int (*)(void))dlsym(module, "test_registry_calls");
    ASSERT_TRUE(sim_map_region());
    sim_install();
    configure(SIM_BASE, REGISTRY_ABI, REGISTRY_ACCEPTS);
    std::vector<uint8_t> restore_before(sim_at(HOST_RVA_RP4_RESTORE), sim_at(HOST_RVA_RP4_RESTORE) + 5);

    Plugin plugin = load_plugin(TRAILMARK_SO);
    j5_apply_ctx ctx = sim_apply_ctx();
    int applied = plugin.apply(&ctx);
    ASSERT_EQ(plugin.rp4_register(1, "reg", "1", 1, 8, writer, reader), 1);

    bool usable = REGISTRY_ABI == 1;
    if (usable && !REGISTRY_ACCEPTS) {
        // The first entry hook is refused; the walk stops there.
        EXPECT_EQ(applied, 0);
        EXPECT_EQ(calls(), 1);
        EXPECT_EQ(logged(), std::vector<std::string>{"shared hook rp4-meta.restore: registry rejected registration"});
        EXPECT_EQ(std::memcmp(sim_at(HOST_RVA_RP4_RESTORE), RESTORE_ENTRY, 5), 0);
        EXPECT_EQ(std::memcmp(sim_at(HOST_RVA_NATIVE_WRITE), WRITE_ENTRY, 6), 0);
        EXPECT_EQ(sim_at(HOST_RVA_GST_CAPTURE)[0], 0xBF) << "rows behind the failure stay unapplied";
        for (uint32_t row = 0; row < 3; ++row) {
            const j5_def &d = (*plugin.def_table)[row];
            EXPECT_EQ(rel32_destination(d.rva), (uint32_t)(uintptr_t)d.target) << d.name << ": rows before it stay applied";
        }
    } else {
        EXPECT_EQ(applied, 1) << (logged().empty() ? "" : logged()[0]);
        EXPECT_EQ(calls(), usable ? 2 : 0);
        for (uint32_t row : {3u, 4u}) {
            const j5_def &d = (*plugin.def_table)[row];
            EXPECT_EQ(sim_at(d.rva)[0], 0xE9) << d.name;
            EXPECT_EQ(rel32_destination(d.rva), (uint32_t)(uintptr_t)d.target) << d.name;
        }
    }

    // Saves and restores run end to end through whatever continuation was installed.
    TempDir dir;
    fill_rp4_image(3);
    std::string path = dir.file("reg.rp4");
    sim_rp4_save(path, 0);
    EXPECT_EQ(read_file(path).size(), RP4_BASE_SIZE + 24 + 72 + 3);
    sim_rp4_restore(path);
    EXPECT_EQ(sim_record().restores, 1u);
    EXPECT_EQ(rp4_statuses, applied ? std::vector<int>{STATUS_PRESENT} : std::vector<int>{})
        << "without the restore hook no reader is called";
}

}  // namespace
