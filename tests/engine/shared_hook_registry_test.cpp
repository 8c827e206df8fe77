/*
 * Checks how install_shared_hook deals with loader modules: a usable registry receives the record
 * and no patch is written here, while without one the hook goes through the context's write
 * callback. Both modules are loaded once for the suite and stay loaded between tests, so SetUp
 * configures them as unusable and a test then enables what it needs. The context from make_ctx
 * must exist before the install, since making it also clears the recorded writes.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/shared_hook.h"
#include "posix/faults.h"
#include "tests/engine/patch_writer.h"
#include "tests/support/log_capture.h"

// Loader modules "version.dll" and "winmm.dll" are loaded here; each test
// configures how they answer.
namespace {

// Controls of one loaded module: configure sets the ABI it reports and whether it accepts, calls
// counts registrations, and last gives the record it was handed.
struct Registry {
    void (*configure)(uintptr_t base, int abi, int accept);
    int (*calls)(void);
    const j5_def *(*last)(void);
};

Registry load(const char *file) {
    std::string path = std::string(TEST_MODULE_DIR) + "/" + file;
    // The handle is never closed, so the function pointers taken from it stay valid for the whole
    // run. Both modules export the same symbol names; looking them up through the module's own
    // handle keeps the two sets apart.
    void *h = dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL);
    if (h == nullptr) ADD_FAILURE() << dlerror();
    Registry r{};
    r.configure = (void (*)(uintptr_t, int, int))dlsym(h, "test_registry_configure");
    r.calls = (int (*)(void))dlsym(h, "test_registry_calls");
    r.last = (const j5_def *(*)(void))dlsym(h, "test_registry_last");
    return r;
}

class RegistryHook : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        version = load("version.dll");
        winmm = load("winmm.dll");
    }
    void SetUp() override {
        logged().clear();
        // These bytes match def.expect, so a local install finds the site unchanged.
        std::memcpy(&image[0x100], "\x53\x51\x56\x57\x55", 5);
        // ABI 0 makes a module unusable, which also replaces whatever an earlier test configured.
        version.configure(base(), 0, 0);
        winmm.configure(base(), 0, 0);
        def = {};
        def.kind = DEF_HOOK_ENTRY;
        def.rva = 0x100;
        def.len = 5;
        def.expect = "53 51 56 57 55";
        def.target = (const void *)(base() + 0x800);
        def.link = &link;
        def.name = "rp4-meta.restore";
    }
    uintptr_t base() { return (uintptr_t)image.data(); }
    static Registry version, winmm;
    std::vector<uint8_t> image = std::vector<uint8_t>(0x1000, 0xCC);
    j5_link link{1, 0x512690, 0, 0};
    j5_def def{};
};
Registry RegistryHook::version, RegistryHook::winmm;

TEST_F(RegistryHook, AcceptingRegistryOwnsTheSite) {
    version.configure(base(), 1, 1);
    j5_apply_ctx ctx = make_ctx(base());
    ASSERT_EQ(install_shared_hook(&ctx, &def), 1);
    EXPECT_EQ(version.calls(), 1);
    EXPECT_EQ(version.last(), &def) << "the registry receives the record itself";
    EXPECT_EQ(winmm.calls(), 0);
    EXPECT_TRUE(writes().empty()) << "the plugin writes nothing for an accepted record";
    // A changed next shows that the hook chain was linked although the plugin wrote nothing.
    EXPECT_NE(link.next, 0x512690u);
    EXPECT_TRUE(logged().empty());
}

TEST_F(RegistryHook, AbiOtherThanOneIsPassedOver) {
    version.configure(base(), 2, 1);
    winmm.configure(base(), 1, 1);
    j5_apply_ctx ctx = make_ctx(base());
    ASSERT_EQ(install_shared_hook(&ctx, &def), 1);
    EXPECT_EQ(version.calls(), 0);
    EXPECT_EQ(winmm.calls(), 1);
}

TEST_F(RegistryHook, WithoutUsableRegistryThePluginInstallsItself) {
    // winmm.dll still has ABI 0 from SetUp, so neither module qualifies and the site gets a local
    // JMP (E9).
    version.configure(base(), 2, 1);
    j5_apply_ctx ctx = make_ctx(base());
    ASSERT_EQ(install_shared_hook(&ctx, &def), 1);
    EXPECT_EQ(version.calls(), 0);
    ASSERT_EQ(writes().size(), 1u);
    EXPECT_EQ(writes()[0].bytes[0], 0xE9);
}

TEST_F(RegistryHook, RejectionIsFinal) {
    version.configure(base(), 1, 0);
    winmm.configure(base(), 1, 1);
    j5_apply_ctx ctx = make_ctx(base());
    EXPECT_EQ(install_shared_hook(&ctx, &def), 0);
    EXPECT_EQ(winmm.calls(), 0) << "no further module is consulted";
    EXPECT_TRUE(writes().empty()) << "and the plugin does not install the hook itself";
    EXPECT_EQ(link.next, 0x512690u);
    EXPECT_EQ(logged(), std::vector<std::string>{"shared hook rp4-meta.restore: registry rejected registration"});
}

TEST_F(RegistryHook, RecordChecksRunBeforeAnyModuleIsAsked) {
    version.configure(base(), 1, 1);
    // A wildcard in the pattern makes the record invalid, so even an accepting registry must not
    // see it, and nothing is logged.
    def.expect = "53 51 56 57 ??";
    j5_apply_ctx ctx = make_ctx(base());
    EXPECT_EQ(install_shared_hook(&ctx, &def), 0);
    EXPECT_EQ(version.calls(), 0);
    EXPECT_TRUE(logged().empty());
}

}  // namespace
