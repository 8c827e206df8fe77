/* The plugin applied while loader modules offer shared-hook registries.
   One program, run once per row of the registry table (CTest, see
   CMakeLists.txt), which names through the environment:
     TM_REGISTRY_FIRST    "version.dll": a full registry or one that lacks
                          an export
     TM_REGISTRY_ABI      what its J5_SharedHookABI answers
     TM_REGISTRY_ACCEPTS  whether its J5_RegisterSharedHook accepts
     TM_REGISTRY_NEXT     "winmm.dll", a full accepting registry, or empty
     TM_REGISTRY_OWNER    who ends up owning the two entry sites: version,
                          winmm, plugin (its own hook), or rejected */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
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

struct Registry {
    void (*configure)(uintptr_t, int, int) = nullptr;
    int (*calls)(void) = nullptr;
};

Registry load_registry(const char *path, int abi, int accepts) {
    Registry r;
    void *module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        ADD_FAILURE() << dlerror();
        return r;
    }
    r.configure = (void (*)(uintptr_t, int, int))dlsym(module, "test_registry_configure");
    r.calls = (int (*)(void))dlsym(module, "test_registry_calls");
    r.configure(SIM_BASE, abi, accepts);
    return r;
}

std::string env(const char *name) {
    const char *v = std::getenv(name);
    return v ? v : "";
}

TEST(Registry, EndToEnd) {
    ASSERT_TRUE(sim_map_region());
    sim_install();
    const std::string owner = env("TM_REGISTRY_OWNER");
    ASSERT_TRUE(owner == "version" || owner == "winmm" || owner == "plugin" || owner == "rejected") << owner;
    Registry first = load_registry(env("TM_REGISTRY_FIRST").c_str(), std::atoi(env("TM_REGISTRY_ABI").c_str()),
                                   std::atoi(env("TM_REGISTRY_ACCEPTS").c_str()));
    ASSERT_NE(first.calls, nullptr);
    Registry next;
    if (!env("TM_REGISTRY_NEXT").empty()) next = load_registry(env("TM_REGISTRY_NEXT").c_str(), 1, 1);

    TrailmarkModule plugin = load_trailmark(TRAILMARK_SO);
    j5_apply_ctx ctx = sim_apply_context(capture_log);
    long trampolines_before = k32_live_virtual_blocks();
    int applied = plugin.apply(&ctx);
    ASSERT_EQ(plugin.rp4_register(1, "reg", "1", 1, 8, writer, reader), 1);
    const j5_def &restore = (*plugin.def_table)[3], &native_write = (*plugin.def_table)[4];

    if (owner == "rejected") {
        // The first entry hook is refused; the walk stops there.
        EXPECT_EQ(applied, 0);
        EXPECT_EQ(first.calls(), 1);
        if (next.calls) EXPECT_EQ(next.calls(), 0) << "no further module is consulted";
        EXPECT_EQ(logged(), std::vector<std::string>{"shared hook rp4-meta.restore: registry rejected registration"});
        EXPECT_EQ(std::memcmp(sim_at(HOST_RVA_RP4_RESTORE), RESTORE_ENTRY, 5), 0);
        EXPECT_EQ(std::memcmp(sim_at(HOST_RVA_NATIVE_WRITE), WRITE_ENTRY, 6), 0);
        EXPECT_EQ(restore.link->next, 0x512690u);
        EXPECT_EQ(sim_at(HOST_RVA_GST_CAPTURE)[0], 0xBF) << "rows behind the failure stay unapplied";
        for (uint32_t row = 0; row < 3; ++row) {
            const j5_def &d = (*plugin.def_table)[row];
            EXPECT_EQ(rel32_destination(d.rva), (uint32_t)(uintptr_t)d.target) << d.name << ": rows before it stay applied";
        }
        EXPECT_EQ(k32_live_virtual_blocks(), trampolines_before);
    } else {
        EXPECT_EQ(applied, 1) << (logged().empty() ? "" : logged()[0]);
        EXPECT_TRUE(logged().empty());
        EXPECT_EQ(first.calls(), owner == "version" ? 2 : 0);
        if (next.calls) EXPECT_EQ(next.calls(), owner == "winmm" ? 2 : 0);
        EXPECT_EQ(k32_live_virtual_blocks() - trampolines_before, owner == "plugin" ? 2 : 0)
            << "a trampoline per entry exactly when the plugin hooks them itself";
        for (const j5_def *d : {&restore, &native_write}) {
            EXPECT_EQ(sim_at(d->rva)[0], 0xE9) << d->name;
            EXPECT_EQ(rel32_destination(d->rva), (uint32_t)(uintptr_t)d->target) << d->name;
            EXPECT_EQ(std::memcmp((const void *)d->link->next, d == &restore ? RESTORE_ENTRY : WRITE_ENTRY, d->len), 0)
                << d->name << ": the continuation runs the displaced entry";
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
