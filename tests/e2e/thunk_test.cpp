/* Every thunk executed with a host state that differs from the defaults in
   every register, flag and x87/SSE field, at all four ESP alignments: the
   host finds its state as the thunk promises, and the handler runs with the
   direction flag clear and the x87 unit reset. qemu faults on a misaligned
   FXSAVE, so running at every alignment also shows the save area aligned. */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "posix/faults.h"
#include "loader/apply_context.h"
#include "simgame/host_images.h"
#include "loader/trailmark_module.h"
#include "tests/e2e/probe.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace {

/* What a handler saw, recorded from inside it. */
struct HandlerEnv {
    uint32_t eflags;
    uint16_t fcw;
    uint16_t ftw;
};
std::vector<HandlerEnv> seen;

void record_env() {
    HandlerEnv e;
    uint8_t fenv[28];
    asm volatile("pushfl\n\tpopl %0" : "=r"(e.eflags));
    asm volatile("fnstcw %0" : "=m"(e.fcw));
    asm volatile("fnstenv %0\n\tfldenv %0" : "+m"(fenv));
    std::memcpy(&e.ftw, fenv + 8, 2);
    seen.push_back(e);
}

extern "C" uint32_t J5_CDECL writer(uint8_t *dest, uint32_t) {
    record_env();
    std::memcpy(dest, "abc", 3);
    return 3;
}
extern "C" void J5_CDECL rp4_reader(int, const section_view *) { record_env(); }
extern "C" int J5_CDECL gst_reader(int, const section_view *, void *, void *, int) {
    record_env();
    return 1;
}

const uint32_t EFLAGS_AC = 1u << 18, EFLAGS_ID = 1u << 21;

/* Host state far from every default. */
sim_cpu host_state() {
    sim_cpu s{};
    const uint16_t cw = 0x0C7F; /* round toward zero, 64-bit precision */
    asm volatile("fninit\n\tfldpi\n\tfld1\n\tfldcw %1\n\tfxsave %0\n\tfninit" : "=m"(s.fx) : "m"(cw));
    uint32_t mxcsr = 0x7F80; /* round toward zero */
    std::memcpy(s.fx + 24, &mxcsr, 4);
    for (int i = 0; i < 128; ++i) s.fx[160 + i] = (uint8_t)(0xA5 ^ i);
    s.eflags = 0x0ED7 | EFLAGS_AC | EFLAGS_ID; /* CF PF AF ZF SF DF OF, AC and ID */
    s.edi = 0x11111111;
    s.esi = 0x22222222;
    s.ebp = 0x33333333;
    s.ebx = 0x44444444;
    s.edx = 0x55555555;
    s.ecx = 0x66666666;
    s.eax = 0x77777777;
    return s;
}

/* The arithmetic flags, DF, and the two system flags that user code can set
   and POPFD restores. */
const uint32_t FLAGS = 0x0ED5 | EFLAGS_AC | EFLAGS_ID;

void expect_fx_equal(const sim_cpu &want, const sim_cpu &got, const std::string &what) {
    auto same = [&](int at, int n) { return std::memcmp(want.fx + at, got.fx + at, n) == 0; };
    EXPECT_TRUE(same(0, 2)) << what << ": x87 control word";
    EXPECT_TRUE(same(2, 2)) << what << ": x87 status word";
    EXPECT_TRUE(same(4, 1)) << what << ": x87 tags";
    EXPECT_TRUE(same(24, 4)) << what << ": MXCSR";
    for (int i = 0; i < 8; ++i) EXPECT_TRUE(same(32 + 16 * i, 10)) << what << ": ST" << i;
    EXPECT_TRUE(same(160, 128)) << what << ": XMM0-7";
}

TrailmarkModule plugin;
TempDir *dir;
char frame[0x400];

uint32_t neutral_probe(uint32_t site, uint32_t eax, uint32_t ebx, uint32_t ecx, uint32_t edx,
                       uint32_t ebp = 0) {
    sim_cpu in{}, out{};
    asm volatile("fxsave %0" : "=m"(in.fx));
    in.eflags = 0x202;
    in.eax = eax;
    in.ebx = ebx;
    in.ecx = ecx;
    in.edx = edx;
    in.ebp = ebp;
    in.esi = 64;
    sim_probe(sim_addr(site), &in, &out, 0);
    return out.eax;
}

uint32_t u32(const void *p) { return (uint32_t)(uintptr_t)p; }

/* One thunk entered through one site: how to set the host up, what state to
   enter with, and where the host's state legitimately differs afterwards. */
struct Case {
    const char *name;
    uint32_t site;
    bool handler_seen;
    std::function<void(sim_cpu &)> prepare;
    std::function<void(sim_cpu &)> expect;
};

std::string rp4_path, gst_block_path, gst_plain_path, gst_written_path;
uint32_t gst_native;

std::vector<Case> cases() {
    char *path = frame;
    uint32_t ebp = u32(frame + 0x108);
    auto base_write = [=](sim_cpu &in) {
        std::strcpy(path, rp4_path.c_str());
        in.eax = u32(path);
        in.ebx = RP4_BASE_SIZE;
        in.ecx = sim_addr(HOST_RP4_IMAGE);
        in.ebp = ebp;
    };
    auto deferred_base = [=](sim_cpu &in) {
        std::strcpy(path, rp4_path.c_str());
        put_word(sim_at(HOST_DEFER_WORD_A), 1);
        neutral_probe(HOST_RVA_RP4_BASE_CALL, u32(path), RP4_BASE_SIZE, sim_addr(HOST_RP4_IMAGE), 0, ebp);
        put_word(sim_at(HOST_DEFER_WORD_A), 0);
        in.ebp = ebp;
    };
    auto as_written = [](sim_cpu &want) {
        want.eax = RP4_BASE_SIZE;
        want.eflags = sim_record().write_eflags;
    };
    auto gst_write = [](sim_cpu &in) {
        sim_gst_capture();
        in.eax = u32(gst_written_path.c_str());
        in.ebx = gst_native;
        in.ecx = sim_addr(HOST_GST_IMAGE);
    };
    auto gst_written = [](sim_cpu &want) {
        want.eax = gst_native;
        want.eflags = sim_record().write_eflags;
    };
    auto probed = [](sim_cpu &in) {
        neutral_probe(HOST_RVA_GST_SIZE_CALL, u32(gst_block_path.c_str()), 0, 0, 0);
        in.edx = sim_addr(SIM_GST_READ_BUFFER);
    };
    return {
        {"rp4_base_wrap", HOST_RVA_RP4_BASE_CALL, true, base_write, as_written},
        {"rp4_close_wrap (career)", HOST_RVA_RP4_CAREER_CLOSE_CALL, true, deferred_base,
         [](sim_cpu &want) { want.eax = 0; }},
        {"rp4_close_wrap (ghost)", HOST_RVA_RP4_GHOST_CLOSE_CALL, true, deferred_base,
         [](sim_cpu &want) { want.eax = 0; }},
        {"rp4_restore_wrap", HOST_RVA_RP4_RESTORE, true,
         [](sim_cpu &) { std::strcpy((char *)sim_at(HOST_RESTORE_PATH), rp4_path.c_str()); },
         [](sim_cpu &) {}},
        {"gst_file_write_wrap (GST writer)", HOST_RVA_GST_WRITE_CALLER - 5, true, gst_write, gst_written},
        {"gst_file_write_wrap (elsewhere)", HOST_RVA_NATIVE_WRITE, false, gst_write, gst_written},
        {"gst_capture_wrap", HOST_RVA_GST_CAPTURE, true, [](sim_cpu &) {},
         [](sim_cpu &want) { want.edi = SIM_BASE + HOST_GST_IMAGE; }},
        {"gst_size_wrap (answered)", HOST_RVA_GST_SIZE_CALL, true,
         [](sim_cpu &in) { in.eax = u32(gst_block_path.c_str()); },
         [](sim_cpu &want) { want.eax = gst_native; }},
        {"gst_size_wrap (host answers)", HOST_RVA_GST_SIZE_CALL, true,
         [](sim_cpu &in) { in.eax = u32(gst_plain_path.c_str()); },
         [](sim_cpu &want) { want.eax = gst_native; }},
        {"gst_read_wrap (served)", HOST_RVA_GST_READ_CALL, false, probed, [](sim_cpu &) {}},
        {"gst_read_wrap (host reads)", HOST_RVA_GST_READ_CALL, false,
         [](sim_cpu &in) {
             neutral_probe(HOST_RVA_GST_SIZE_CALL, u32(gst_plain_path.c_str()), 0, 0, 0);
             in.esi = 100;
             in.edx = sim_addr(SIM_GST_READ_BUFFER);
         },
         [](sim_cpu &want) { want.eax = 100; }},
        {"gst_commit_wrap", HOST_RVA_GST_COMMIT, true, [](sim_cpu &) {},
         [](sim_cpu &want) { want.edx = 1; }},
    };
}

class Thunk : public ::testing::TestWithParam<uint32_t> {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(sim_map_region());
        sim_install();
        plugin = load_trailmark(TRAILMARK_SO);
        j5_apply_ctx ctx = sim_apply_context(capture_log);
        ASSERT_EQ(plugin.apply(&ctx), 1);
        ASSERT_EQ(plugin.rp4_register(1, "probe", "1", 1, 16, writer, rp4_reader), 1);
        ASSERT_EQ(plugin.gst_register(1, "probe", "1", 1, 16, writer, gst_reader), 1);
        dir = new TempDir;
        rp4_path = dir->file("probe.rp4");
        gst_block_path = dir->file("block.gst");
        gst_plain_path = dir->file("plain.gst");
        gst_written_path = dir->file("written.gst");
        fill_rp4_image(9);
        gst_native = fill_gst_image(4, 9);
        write_file(gst_plain_path, Bytes(sim_at(HOST_GST_IMAGE), sim_at(HOST_GST_IMAGE) + gst_native));
        sim_gst_capture();
        sim_gst_save(gst_block_path, gst_native);
        k32_set_observer(record_env);
    }
    static void TearDownTestSuite() { k32_set_observer(nullptr); }
};

TEST_P(Thunk, HostStateSurvivesAndHandlerRunsInADefinedState) {
    uint32_t skew = GetParam();
    for (const Case &c : cases()) {
        std::string what = std::string(c.name) + " at ESP-" + std::to_string(skew);
        sim_cpu in = host_state();
        c.prepare(in);
        seen.clear();
        sim_cpu out{};
        sim_probe(sim_addr(c.site), &in, &out, skew);
        sim_cpu want = in;
        c.expect(want);

        EXPECT_EQ(out.eax, want.eax) << what;
        EXPECT_EQ(out.ebx, want.ebx) << what;
        EXPECT_EQ(out.ecx, want.ecx) << what;
        EXPECT_EQ(out.edx, want.edx) << what;
        EXPECT_EQ(out.esi, want.esi) << what;
        EXPECT_EQ(out.edi, want.edi) << what;
        EXPECT_EQ(out.ebp, want.ebp) << what;
        EXPECT_EQ(out.esp, out.esp_at_call) << what;
        EXPECT_EQ(out.eflags & FLAGS, want.eflags & FLAGS) << what;
        expect_fx_equal(want, out, what);

        if (c.handler_seen) EXPECT_FALSE(seen.empty()) << what << ": the handler did not run";
        else EXPECT_TRUE(seen.empty()) << what << ": no handler work expected";
        for (const HandlerEnv &e : seen) {
            EXPECT_EQ(e.eflags & 0x400, 0u) << what << ": direction flag set in the handler";
            EXPECT_EQ(e.fcw, 0x037F) << what << ": x87 not reset";
            EXPECT_EQ(e.ftw, 0xFFFF) << what << ": x87 stack not empty";
        }
    }
    EXPECT_TRUE(logged().empty() || logged().back().rfind("RP4 metadata saved", 0) == 0);
}

INSTANTIATE_TEST_SUITE_P(EspAlignments, Thunk, ::testing::Values(0u, 4u, 8u, 12u));

}  // namespace
