// The kernel32 stand-in answers failures with the codes Wine's kernel32
// gave for the same calls (run_wine_tier.sh with WINE_TIER_KERNEL32=1), so
// a code the plugin logs reads the same on both.
#include <gtest/gtest.h>

#include <errno.h>

#include <string>

#include "posix/fault_state.h"
#include "posix/faults.h"
#include "tests/support/temp_dir.h"

namespace {

// winerror.h
const DWORD FILE_NOT_FOUND = 2, PATH_NOT_FOUND = 3, ACCESS_DENIED = 5, INVALID_PARAMETER = 87,
            DISK_FULL = 112, INSUFFICIENT_BUFFER = 122, MOD_NOT_FOUND = 126, NEGATIVE_SEEK = 131;

class StandIn : public ::testing::Test {
protected:
    void SetUp() override {
        k32_reset_faults();
        write_file(dir.file("ten.bin"), Bytes(10, 1));
    }
    TempDir dir;
};

TEST_F(StandIn, OpenFailuresGiveWindowsCodes) {
    struct Case {
        const char *what;
        std::string path;
        DWORD code;
    } cases[] = {
        {"missing file", dir.file("missing.bin"), FILE_NOT_FOUND},
        {"missing folder on the way", dir.file("nodir/x.bin"), PATH_NOT_FOUND},
        {"a file used as a folder", dir.file("ten.bin/x.bin"), PATH_NOT_FOUND},
        {"a folder", dir.path(), ACCESS_DENIED},
    };
    for (const Case &c : cases) {
        k32_set_last_error(0);
        HANDLE h = CreateFileA(c.path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        EXPECT_EQ(h, INVALID_HANDLE_VALUE) << c.what;
        EXPECT_EQ(GetLastError(), c.code) << c.what;
    }
}

TEST_F(StandIn, SeeksAnswerAsWindowsDoes) {
    HANDLE h = CreateFileA(dir.file("ten.bin").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    struct Case {
        LONG distance;
        DWORD result, code;
    } cases[] = {
        {100, 100, 0},                                        // past the end: allowed
        {-5, INVALID_SET_FILE_POINTER, NEGATIVE_SEEK},
        {(LONG)0x80000000u, INVALID_SET_FILE_POINTER, NEGATIVE_SEEK},  // no high word: signed
    };
    for (const Case &c : cases) {
        k32_set_last_error(0);
        EXPECT_EQ(SetFilePointer(h, c.distance, nullptr, FILE_BEGIN), c.result) << c.distance;
        EXPECT_EQ(GetLastError(), c.code) << c.distance;
    }
    ASSERT_EQ(SetFilePointer(h, 100, nullptr, FILE_BEGIN), 100u);
    uint8_t b[4];
    DWORD got = 99;
    EXPECT_TRUE(ReadFile(h, b, 4, &got, nullptr));
    EXPECT_EQ(got, 0u) << "reading past the end gives nothing, not an error";
    CloseHandle(h);
}

TEST_F(StandIn, ModuleAndMemoryFailuresGiveWindowsCodes) {
    char small[8];
    EXPECT_EQ(GetModuleFileNameA(nullptr, small, sizeof small), sizeof small);
    EXPECT_EQ(GetLastError(), INSUFFICIENT_BUFFER);
    EXPECT_EQ(GetModuleFileNameA(nullptr, small, 0), 0u);
    EXPECT_EQ(GetLastError(), INSUFFICIENT_BUFFER);

    EXPECT_EQ(GetModuleHandleA("no-such-module.dll"), nullptr);
    EXPECT_EQ(GetLastError(), MOD_NOT_FOUND);

    void *p = VirtualAlloc(nullptr, 10, MEM_COMMIT | MEM_RESERVE, PAGE_EXECUTE_READWRITE);
    ASSERT_NE(p, nullptr);
    EXPECT_FALSE(VirtualFree(p, 10, MEM_RELEASE));
    EXPECT_EQ(GetLastError(), INVALID_PARAMETER);
    EXPECT_TRUE(VirtualFree(p, 0, MEM_RELEASE));
}

TEST(StandInCodes, FullVolumeIsDiskFull) {
    // A full volume cannot be made here without mounting one; the Wine tier
    // covers the real case. ENOSPC must come back as Windows reports it.
    EXPECT_EQ(k32_win_error(ENOSPC), DISK_FULL);
}

}  // namespace
