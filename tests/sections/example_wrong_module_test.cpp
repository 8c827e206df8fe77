// The example plugin when the module named like trailmark lacks the
// registration exports: its J5_Apply says so and fails. A process of its
// own, since the stand-in finds modules by file name and the real
// trailmark.so must not be loaded here.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "trailmark_loader.h"
#include "tests/support/log_capture.h"

namespace {

TEST(ExamplePluginWrongModule, SaysTheRegistrationExportsAreMissing) {
    ASSERT_NE(dlopen(NOT_TRAILMARK_SO, RTLD_NOW | RTLD_LOCAL), nullptr) << dlerror();
    void *example = dlopen(EXAMPLE_SO, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(example, nullptr) << dlerror();
    auto start = (J5_Apply_fn)dlsym(example, "J5_Apply");
    ASSERT_NE(start, nullptr);

    static uint8_t region[16];
    j5_apply_ctx ctx{J5_APPLY_ABI, (uintptr_t)region, 0, nullptr, capture_log};
    logged().clear();
    EXPECT_EQ(start(&ctx), 0);
    EXPECT_EQ(logged(), std::vector<std::string>{"example_sections: trailmark.so has no registration exports"});
}

}  // namespace
