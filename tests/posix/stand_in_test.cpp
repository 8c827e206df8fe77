/* The kernel32 stand-in does what the plugin relies on and no more: opens
   only existing files, finds only loaded modules, and fails on request. */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host/winapi.h"
#include "posix/faults.h"
#include "tests/e2e/share_cases.h"
#include "tests/support/temp_dir.h"

namespace {

// Shares read access only, so while the returned handle is open a second open that asks for write
// access is refused. The caller owns the handle and must close it; a failed open gives
// INVALID_HANDLE_VALUE, not null.
HANDLE open_existing(const std::string &path, DWORD access) {
    return CreateFileA(path.c_str(), access, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
}

class StandInContract : public ::testing::Test {
protected:
    // The armed failures outlive a single test. Clearing them on both sides keeps one that never
    // fired, say because an ASSERT left the body early, from hitting the next test.
    void SetUp() override { k32_reset_faults(); }
    void TearDown() override { k32_reset_faults(); }
    TempDir dir;
};

TEST_F(StandInContract, OpensOnlyExistingFilesWithTheAccessAsked) {
    std::string missing = dir.file("missing");
    EXPECT_EQ(open_existing(missing, GENERIC_READ | GENERIC_WRITE), INVALID_HANDLE_VALUE);
    EXPECT_FALSE(file_exists(missing)) << "OPEN_EXISTING never creates";

    std::string path = dir.file("f");
    write_file(path, {1, 2, 3});
    HANDLE ro = open_existing(path, GENERIC_READ);
    ASSERT_NE(ro, INVALID_HANDLE_VALUE);
    DWORD n = 0;
    EXPECT_FALSE(WriteFile(ro, "x", 1, &n, nullptr)) << "a read-only handle cannot write";
    // Has to come before the read-write open below: this handle shares reading only and would
    // block it.
    CloseHandle(ro);

    HANDLE rw = open_existing(path, GENERIC_READ | GENERIC_WRITE);
    ASSERT_NE(rw, INVALID_HANDLE_VALUE);
    // Offset 3 is the end of the three-byte file, so the write appends and leaves five bytes.
    EXPECT_EQ(SetFilePointer(rw, 3, nullptr, FILE_BEGIN), 3u);
    EXPECT_TRUE(WriteFile(rw, "\x04\x05", 2, &n, nullptr));
    EXPECT_EQ(n, 2u);
    // SetEndOfFile cuts at the current file pointer, so moving back to 1 first turns the five
    // bytes into one.
    EXPECT_EQ(SetFilePointer(rw, 1, nullptr, FILE_BEGIN), 1u);
    EXPECT_TRUE(SetEndOfFile(rw));
    LARGE_INTEGER size;
    EXPECT_TRUE(GetFileSizeEx(rw, &size));
    EXPECT_EQ(size.QuadPart, 1);
    CloseHandle(rw);
}

TEST_F(StandInContract, ShareModesAreEnforcedAsWindowsDoes) {
    std::string path = dir.file("held");
    write_file(path, Bytes(10, 1));
    for (int op = 0; op < share::OPERATION_COUNT; ++op) {
        for (int h = 0; h < share::HOLDER_COUNT; ++h) {
            const share::Holder &holder = share::HOLDERS[h];
            const share::PluginOpen &open = share::OPENS[op];
            std::string what = std::string(open.name) + " while held by a " + holder.name;
            HANDLE held = CreateFileA(path.c_str(), holder.access, holder.share, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
            ASSERT_NE(held, INVALID_HANDLE_VALUE) << what;
            HANDLE h2 = CreateFileA(path.c_str(), open.access, open.share, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
            // The table is indexed by operation first, then holder. Both directions count: the new
            // access against the holder's share mode, and the holder's access against the new
            // share mode.
            EXPECT_EQ(h2 != INVALID_HANDLE_VALUE, share::OPENS_WHILE_HELD[op][h]) << what;
            if (h2 == INVALID_HANDLE_VALUE) EXPECT_EQ(GetLastError(), share::SHARING_VIOLATION) << what;
            else CloseHandle(h2);
            // Both handles are closed before the next pair; one left open would act as a second
            // holder and distort later results.
            CloseHandle(held);
        }
    }
    // Once the holder has closed, every open goes through again.
    HANDLE rw = open_existing(path, GENERIC_READ | GENERIC_WRITE);
    EXPECT_NE(rw, INVALID_HANDLE_VALUE);
    CloseHandle(rw);
}

TEST_F(StandInContract, InjectedFailuresHitTheNthCallOnly) {
    std::string path = dir.file("f");
    write_file(path, Bytes(100, 7));
    HANDLE h = open_existing(path, GENERIC_READ | GENERIC_WRITE);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // Keeps the open above out of the call counts that the rest of the test relies on.
    k32_reset_faults();
    uint8_t buf[10];
    DWORD n = 0;
    k32_fail_nth(K32_SHORT_READ, 2);
    EXPECT_TRUE(ReadFile(h, buf, 10, &n, nullptr));
    EXPECT_EQ(n, 10u);
    EXPECT_TRUE(ReadFile(h, buf, 10, &n, nullptr));
    EXPECT_EQ(n, 9u) << "the second read comes back one byte short";
    EXPECT_EQ(k32_calls(K32_READ), 2u);

    k32_fail_nth(K32_SHORT_WRITE, 1);
    // The reads left the pointer short of the end. From offset 100 the four-byte write stores
    // three, hence 103 bytes below.
    SetFilePointer(h, 100, nullptr, FILE_BEGIN);
    EXPECT_TRUE(WriteFile(h, "abcd", 4, &n, nullptr));
    // WriteFile still reports success here; only the count shows the loss.
    EXPECT_EQ(n, 3u);
    CloseHandle(h);
    EXPECT_EQ(read_file(path).size(), 103u) << "a short write really stores fewer bytes";

    k32_fail_nth(K32_OPEN, 2);
    HANDLE first = open_existing(path, GENERIC_READ);
    EXPECT_NE(first, INVALID_HANDLE_VALUE);
    // Both opens ask for and share reading, so no sharing conflict can explain this refusal; the
    // error code confirms the injected one.
    EXPECT_EQ(open_existing(path, GENERIC_READ), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), K32_INJECTED_ERROR);
    CloseHandle(first);

    // Compared as a difference, since other blocks may already be live. The failed allocation must
    // not count, so one failure and one success add exactly one.
    long live = k32_live_heap_blocks();
    k32_fail_nth(K32_HEAP_ALLOC, 1);
    EXPECT_EQ(HeapAlloc(GetProcessHeap(), 0, 16), nullptr);
    void *p = HeapAlloc(GetProcessHeap(), 0, 16);
    EXPECT_EQ(k32_live_heap_blocks(), live + 1);
    HeapFree(GetProcessHeap(), 0, p);
    EXPECT_EQ(k32_live_heap_blocks(), live);
}

TEST_F(StandInContract, FindsLoadedModulesByNameAndNeverLoadsOne) {
    EXPECT_EQ(GetModuleHandleA(TEST_MODULE_NAME), nullptr);
    // RTLD_NOLOAD yields a handle only for a module already resident, so null proves the lookup
    // above had no side effect. Both checks must precede the real dlopen, whose handle is never
    // closed here.
    EXPECT_EQ(dlopen(TEST_MODULE_PATH, RTLD_LAZY | RTLD_NOLOAD), nullptr) << "looking did not load it";
    void *loaded = dlopen(TEST_MODULE_PATH, RTLD_NOW);
    ASSERT_NE(loaded, nullptr);
    HMODULE by_name = GetModuleHandleA(TEST_MODULE_NAME);
    EXPECT_NE(by_name, nullptr);
    EXPECT_EQ(GetModuleHandleA(TEST_MODULE_PATH), by_name);
    EXPECT_NE(GetProcAddress(by_name, "J5_SharedHookABI"), nullptr);
    EXPECT_EQ(GetModuleHandleA("/elsewhere/" TEST_MODULE_NAME), nullptr) << "a full path must match whole";
}

TEST_F(StandInContract, ModuleFileNameIsTheRunningProgram) {
    char path[260];
    DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    ASSERT_GT(n, 0u);
    // A result equal to the buffer size means truncation, so only a strictly smaller one is a
    // whole path.
    ASSERT_LT(n, sizeof path);
    // Tied to the executable's file name: renaming the test binary means changing this string.
    EXPECT_STREQ(std::strrchr(path, '/') + 1, "posix_stand_in_test");
    char tiny[4];
    EXPECT_EQ(GetModuleFileNameA(nullptr, tiny, sizeof tiny), (DWORD)sizeof tiny) << "truncation returns the size";
}

}  // namespace
