/* Whatever a failed save leaves behind can be recovered. Every platform
   call of the RP4 and the GST append is failed in turn, alone and followed
   by a failing cut-back (which leaves part of a block behind the native
   content). Then the next restore or load either takes the whole block or
   reports the block as bad, never misreads native data; and
   trailmark-inspect strip, knowing the kind from the file name, gives back
   exactly the native image, which then loads as a plain file. */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "gst/capture.h"
#include "gst/load.h"
#include "posix/faults.h"
#include "rp4/append.h"
#include "rp4/restore.h"
#include "sections/registry.h"
#include "tests/rp4/rp4_files.h"
#include "tests/support/fake_host.h"
#include "programs/inspect/inspect.h"

namespace {

// 3000 bytes, within the 4096 that SetUp registers for the section.
const Bytes kData = rp4t::pattern(3000, 5);

uint32_t J5_CDECL write_data(uint8_t *dest, uint32_t capacity) {
    if (kData.size() > capacity) return 0;
    std::memcpy(dest, kData.data(), kData.size());
    return (uint32_t)kData.size();
}

// 99 means that the read callback has not run; load() sets it again before each try.
int rp4_status = 99, gst_status = 99;
Bytes received;

// The view may be null when there is nothing to deliver; `received` is then empty.
void J5_CDECL rp4_read(int status, const section_view *v) {
    rp4_status = status;
    received = v ? Bytes(v->data, v->data + v->length) : Bytes{};
}

// Records the call with commit 0 only, so that a later commit call cannot overwrite what the probe
// reported.
int J5_CDECL gst_read(int status, const section_view *v, void *, void *, int commit) {
    if (commit == 0) {
        gst_status = status;
        received = v ? Bytes(v->data, v->data + v->length) : Bytes{};
    }
    return 1;
}

// Runs the tool's entry point in this process. argv needs writable strings and a closing null, and
// the output goes to temporary files that vanish when closed.
int strip(const std::string &path) {
    std::string command = "trailmark-inspect", verb = "strip", file = path;
    char *argv[] = {command.data(), verb.data(), file.data(), nullptr};
    FILE *out = tmpfile(), *err = tmpfile();
    int code = inspect_main(3, argv, out, err);
    fclose(out);
    fclose(err);
    return code;
}

// Serves both to count the calls of a good save and to choose which one fails, so a kind missing
// here is never failed as the main fault.
const k32_fault kFaults[] = {K32_OPEN, K32_SIZE,        K32_READ,  K32_SHORT_READ, K32_SEEK,
                             K32_WRITE, K32_SHORT_WRITE, K32_FLUSH, K32_SET_END,    K32_HEAP_ALLOC};

class Recovery : public ::testing::TestWithParam<bool> {
protected:
    FakeHost host;
    TempDir dir;
    // Members are initialised in the order declared: `path` uses both `dir` and `gst`, so it must
    // come after them.
    bool gst = GetParam();
    std::string path = dir.file(gst ? "save.gst" : "save.rp4");
    Bytes native;

    void SetUp() override {
        ASSERT_EQ(1, J5RP4_Register(1, "notes", "1", 1, 4096, write_data, rp4_read));
        ASSERT_EQ(1, J5GST_RegisterMetadata(1, "notes", "1", 1, 4096, write_data, gst_read));
        host.set_path(HOST_RESTORE_PATH, path.c_str());
        if (gst) {
            // 6312 + 18 * 250 = 10812 bytes; the count of 250 is stored at offset 6308 below and
            // must agree with this size.
            native = rp4t::pattern(6312 + 18 * 250, 3);
            put_u32(native, 0, 6308);
            put_u32(native, 4416, 2);
            put_u32(native, 6308, 250);
            std::memcpy(host.at(HOST_GST_IMAGE), native.data(), native.size());
            // Captures the image just placed in the host's memory, so it has to follow the copy.
            capture_gst();
        } else {
            native = rp4t::record_layout({40, 0, 7});
            // Only the base goes into host memory; the records behind it exist in the file alone.
            std::memcpy(host.at(HOST_RP4_IMAGE), native.data(), RP4_BASE_SIZE);
        }
    }

    // Runs the hook that follows the game's own write, so the file must already hold the native
    // content.
    void save() {
        if (gst)
            gst_after_native_write(path.c_str(), (uint32_t)native.size(), (uint32_t)native.size());
        else
            rp4_after_base(path.c_str(), RP4_BASE_SIZE);
    }

    /* The next load: 1 the whole block delivered, 0 no block, -1 reported bad. */
    int load() {
        received.clear();
        if (!gst) {
            rp4_status = 99;
            rp4_before_restore();
            return rp4_status == STATUS_PRESENT ? 1 : rp4_status == STATUS_INVALID ? -1 : 0;
        }
        gst_status = 99;
        int32_t probed = gst_probe_native(path.c_str());
        gst_commit_native();
        // 2 and 3 match no expected result and so fail the test: 2 is a native size found without
        // a delivered section, 3 a probe result that is none of the known ones.
        if (probed == (int32_t)native.size()) return gst_status == STATUS_PRESENT ? 1 : 2;
        return probed == 0 ? 0 : probed == -1 ? -1 : 3;
    }
};

// A first save without faults gives the reference file and the number of calls of each kind. Then
// each of those calls fails once per cut-back variant, and each round starts from a fresh native
// file.
TEST_P(Recovery, EveryFailedSaveLoadsOrIsReportedAndStripsToTheNativeImage) {
    write_file(path, native);
    k32_reset_faults();
    save();
    unsigned calls[K32_FAULT_KINDS];
    for (k32_fault f : kFaults) calls[f] = k32_calls(f);
    ASSERT_GT(read_file(path).size(), native.size());
    const Bytes whole = read_file(path);

    // A good save makes calls[K32_SEEK] seeks, so the next one, number calls[K32_SEEK] + 1, is the
    // extra seek that the cut-back needs. The good save's counts must therefore be taken first.
    struct CutBack {
        const char *what;
        k32_fault kind;
        unsigned nth; /* 0: the cut-back works */
    } cut_backs[] = {{"cut-back works", K32_SET_END, 0},
                     {"cut-back fails", K32_SET_END, 1},
                     {"seek for the cut-back fails", K32_SEEK, calls[K32_SEEK] + 1}};
    int states[3] = {0, 0, 0}; /* whole block, none, part */
    for (k32_fault fault : kFaults) {
        for (unsigned n = 1; n <= calls[fault]; ++n) {
            for (const CutBack &cut : cut_backs) {
                SCOPED_TRACE(std::string("fault kind ") + std::to_string(fault) + " call " + std::to_string(n) +
                             ", " + cut.what);
                write_file(path, native);
                k32_reset_faults();
                k32_fail_nth(fault, n);
                // When the main fault is already of the cut-back's kind, its own call number n is
                // kept.
                if (cut.nth != 0 && fault != cut.kind) k32_fail_nth(cut.kind, cut.nth);
                save();
                // Faults end here, so that the load and the strip below run undisturbed.
                k32_reset_faults();

                Bytes left = read_file(path);
                ASSERT_GE(left.size(), native.size());
                ASSERT_EQ(native, Bytes(left.begin(), left.begin() + native.size())) << "native content changed";
                int loaded = load();
                // Three outcomes are allowed: the whole block, which must load with its data; no
                // block; or a part of it, which must be the beginning of the whole file and be
                // reported as bad.
                if (left == whole) {
                    EXPECT_EQ(1, loaded);
                    EXPECT_EQ(kData, received);
                    ++states[0];
                } else if (left == native) {
                    EXPECT_EQ(0, loaded);
                    ++states[1];
                } else {
                    ASSERT_EQ(Bytes(whole.begin(), whole.begin() + left.size()), left) << "not part of the block";
                    EXPECT_EQ(-1, loaded) << "a partial block must be reported, not misread";
                    ++states[2];
                }

                // Strip must succeed in all three states, including a file that has nothing to
                // remove.
                EXPECT_EQ(EXIT_FINE, strip(path));
                EXPECT_EQ(native, read_file(path));
                EXPECT_EQ(0, load()) << "the stripped file loads as a plain file";
            }
        }
    }
    // Each outcome must have come up at least once; otherwise its branch above would have checked
    // nothing.
    EXPECT_GT(states[0], 0);
    EXPECT_GT(states[1], 0);
    EXPECT_GT(states[2], 0) << "no failure left part of a block";
    RecordProperty("whole", states[0]);
    RecordProperty("none", states[1]);
    RecordProperty("part", states[2]);
}

// false runs the RP4 append, true the GST append.
INSTANTIATE_TEST_SUITE_P(Appends, Recovery, ::testing::Values(false, true),
                         [](const auto &info) { return std::string(info.param ? "Gst" : "Rp4"); });

}  // namespace
