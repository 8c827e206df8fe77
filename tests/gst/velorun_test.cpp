// The capture hook asks each loaded loader module about "velorun"; a loader
// that reports it in state 2 takes the capture over. Loader modules loaded
// here stay loaded for the rest of this program; each test sets how they
// answer. In a game most of the names belong to system libraries that have
// no module query: rows list a real one (zlib) under those names.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "gst/capture.h"
#include "gst/io_table.h"
#include "host/loader_module.h"
#include "posix/faults.h"
#include "tests/gst/gst_files.h"

namespace {

struct Loader {
    void (*set)(int result, uint32_t state);
    int (*calls)(void);
    int (*well_formed)(void);
};

Loader load(const char *folder, const char *file) {
    std::string path = std::string(TEST_MODULE_DIR) + "/" + folder + "/" + file;
    void *h = dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL);
    if (h == nullptr) {
        ADD_FAILURE() << dlerror();
        return {};
    }
    return {(void (*)(int, uint32_t))dlsym(h, "module_query_set"), (int (*)(void))dlsym(h, "module_query_calls"),
            (int (*)(void))dlsym(h, "module_query_well_formed")};
}

struct Answer {
    int result;
    uint32_t state;
};

/* Loader-module names a row gives to a system library without the query,
   one bit per entry of j5_loader_module_names; listed names shadow the
   test's loaders of the same name. */
enum : unsigned { DDRAW = 1, VERSION = 2, ALL_NAMES = (1u << J5_LOADER_MODULE_COUNT) - 1 };

struct QueryCase {
    const char *what;
    Answer version, winmm;
    bool suppressed;
    int winmm_calls;
    unsigned system_names = 0;
    int version_calls = 1;
};

class GstVelorun : public ::testing::TestWithParam<QueryCase> {
protected:
    static Loader version, winmm;
    static void *system_library;
    FakeHost host;
    TempDir dir;

    static void SetUpTestSuite() {
        version = load("loader_version", "version.dll");
        winmm = load("loader_winmm", "winmm.dll");
        system_library = dlopen("libz.so.1", RTLD_NOW | RTLD_NOLOAD);
    }
    static void list_system_library(unsigned names) {
        static std::string paths[J5_LOADER_MODULE_COUNT];
        for (unsigned i = 0; i < J5_LOADER_MODULE_COUNT; ++i) {
            if ((names & (1u << i)) == 0) continue;
            paths[i] = std::string("C:\\Windows\\system32\\") + j5_loader_module_names[i];
            ASSERT_EQ(1, k32_list_module(paths[i].c_str(), system_library));
        }
    }
    void SetUp() override {
        ASSERT_NE(nullptr, version.set);
        ASSERT_NE(nullptr, winmm.set);
        ASSERT_NE(nullptr, system_library);
        ASSERT_EQ(nullptr, dlsym(system_library, "J5_GetModule"));
        reset_callbacks();
        register_gst("alpha", 7, 0, -1);
    }
    void TearDown() override {
        version.set(0, 0);
        winmm.set(0, 0);
        k32_clear_listed_modules();
        reset_callbacks();
    }

    /* Appends through the hooked write to a fresh native file; returns what
       ended up behind the native bytes. */
    Bytes appended() {
        Bytes image = gst_native(5);
        std::memcpy(host.at(HOST_GST_IMAGE), image.data(), image.size());
        std::string path = dir.file("v.gst");
        write_file(path, image);
        gst_after_native_write(path.c_str(), (uint32_t)image.size(), (uint32_t)image.size());
        Bytes after = read_file(path);
        EXPECT_EQ(image, Bytes(after.begin(), after.begin() + image.size()));
        return Bytes(after.begin() + image.size(), after.end());
    }
};
Loader GstVelorun::version, GstVelorun::winmm;
void *GstVelorun::system_library;

TEST_P(GstVelorun, AnswersDecideWhetherTheHookCaptures) {
    const QueryCase &c = GetParam();
    writer_output[0] = pattern(30, 1);
    capture_gst();
    Bytes older = meta_block({{"alpha", "1.2", 7, writer_output[0]}});

    version.set(c.version.result, c.version.state);
    winmm.set(c.winmm.result, c.winmm.state);
    list_system_library(c.system_names);
    writer_output[0] = pattern(60, 2);
    gst_capture_native();
    Bytes newer = meta_block({{"alpha", "1.2", 7, writer_output[0]}});

    EXPECT_EQ(c.version_calls, version.calls());
    EXPECT_EQ(c.winmm_calls, winmm.calls());
    EXPECT_TRUE(version.well_formed());
    EXPECT_TRUE(winmm.well_formed());
    EXPECT_EQ(c.suppressed ? older : newer, appended());
}

INSTANTIATE_TEST_SUITE_P(
    Answers, GstVelorun,
    ::testing::Values(QueryCase{"known_state2", {1, 2}, {0, 0}, true, 0},
                      QueryCase{"other_nonzero_result_state2", {-7, 2}, {0, 0}, true, 0},
                      QueryCase{"unknown_state2_then_next_asked", {0, 2}, {0, 0}, false, 1},
                      QueryCase{"state1", {1, 1}, {0, 0}, false, 1},
                      QueryCase{"state3", {1, 3}, {0, 0}, false, 1},
                      QueryCase{"second_loader_state2", {0, 2}, {1, 2}, true, 1},
                      QueryCase{"second_loader_state3", {1, 0}, {1, 3}, false, 1},
                      QueryCase{"nobody_knows_it", {0, 0}, {0, 0}, false, 1},
                      QueryCase{"only_system_libraries", {1, 2}, {1, 2}, false, 0, ALL_NAMES, 0},
                      QueryCase{"system_library_then_state2", {1, 2}, {0, 0}, true, 0, DDRAW},
                      QueryCase{"system_library_between", {0, 0}, {1, 2}, true, 1, VERSION, 0}),
    [](const ::testing::TestParamInfo<QueryCase> &info) { return std::string(info.param.what); });

TEST_F(GstVelorun, SuppressedBeforeAnyCaptureLeavesNothingToAppend) {
    writer_output[0] = pattern(30, 1);
    version.set(1, 2);
    gst_capture_native();
    uint32_t size = 3;
    EXPECT_EQ(nullptr, gst_captured(&size));
    EXPECT_EQ(0u, size);
    EXPECT_TRUE(appended().empty());
}

TEST_F(GstVelorun, TheTableCapturesWithoutAsking) {
    writer_output[0] = pattern(30, 1);
    version.set(1, 2);
    winmm.set(1, 2);
    J5GST_GetMetadataIO(1)->capture();
    EXPECT_EQ(0, version.calls());
    EXPECT_EQ(0, winmm.calls());
    EXPECT_EQ(meta_block({{"alpha", "1.2", 7, writer_output[0]}}), appended());
}

}  // namespace
