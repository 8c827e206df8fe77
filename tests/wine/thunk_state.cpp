/* The Wine host's check that the thunks keep the host's processor state:
   registers, flags, x87 and SSE state, at every stack alignment. */
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "engine/def.h"
#include "trailmark_sections.h"
#include "simgame/host_images.h"
#include "loader/trailmark_module.h"
#include "tests/e2e/probe.h"
#include "tests/wine/tier.h"

namespace tier {

sim_cpu default_cpu() {
    sim_cpu c{};
    // Starts from the x87 and SSE state this thread has now, which makes it valid to load again.
    // FXSAVE needs its target on a 16-byte boundary.
    asm volatile("fxsave %0" : "=m"(c.fx));
    // Bit 1, which always reads as set, plus the interrupt flag; all arithmetic flags and DF are
    // clear.
    c.eflags = 0x202;
    return c;
}

/* ---- processor state across the thunks ---- */

/* FXSAVE image offsets. */
enum { FX_FCW = 0, FX_FSW = 2, FX_FTW = 4, FX_MXCSR = 24, FX_ST = 32, FX_XMM = 160 };

void put16(uint8_t *p, uint16_t v) { std::memcpy(p, &v, 2); }

const uint32_t EFLAGS_AC = 1u << 18, EFLAGS_ID = 1u << 21;
/* The arithmetic flags, DF, and the system flags that user code can set and
   POPFD restores. */
const uint32_t COMPARED_FLAGS = 0x0CD5 | EFLAGS_AC | EFLAGS_ID;

/* Host state no handler uses: x87 rounding up at 53-bit precision with
   three values on the stack, SSE rounding up, patterned XMM registers, and
   DF, CF, ZF, SF, OF, AC and ID set. */
sim_cpu odd_cpu() {
    sim_cpu c = default_cpu();
    // Bits 10 and 11 hold binary 10, round up; bits 8 and 9 hold binary 10, 53-bit precision; the
    // low six bits mask all x87 exceptions.
    put16(c.fx + FX_FCW, 0x0A7F);
    put16(c.fx + FX_FSW, 5u << 11); /* TOP = 5: physical registers 5..7 hold ST0..ST2 */
    // FXSAVE keeps one tag bit per physical register, so bits 5 to 7 match TOP = 5.
    c.fx[FX_FTW] = 0xE0;
    std::memset(c.fx + FX_ST, 0, 128);
    const long double values[3] = {1.5L, -3.14159265358979323846L, 1e300L};
    // Each register has a 16-byte slot, but the value fills only 10 bytes of it. Slots count from
    // the stack top, so ST0 comes first whatever TOP is.
    for (int i = 0; i < 3; ++i) std::memcpy(c.fx + FX_ST + 16 * i, &values[i], 10);
    // 0x1F80 masks all SSE exceptions; the added 0x4000 selects rounding up.
    uint32_t mxcsr = 0x5F80;
    std::memcpy(c.fx + FX_MXCSR, &mxcsr, 4);
    // Multiplying by an odd number makes all 128 bytes differ, so swapped or shifted registers
    // show up. The first two are 0xA5 and 0xA5 ^ 0x1D = 0xB8.
    for (int i = 0; i < 128; ++i) c.fx[FX_XMM + i] = (uint8_t)(0xA5 ^ (i * 29));
    // Every register gets its own value, so an exchange of two is noticed as well as a loss.
    c.edi = 0xD1D1D1D1;
    c.esi = 0x51515151;
    c.ebp = 0xB0B0B0B0;
    c.ebx = 0xB1B1B1B1;
    c.edx = 0xD0D0D0D0;
    c.ecx = 0xC1C1C1C1;
    c.eax = 0xA1A1A1A1;
    c.eflags = 0x0202 | 0x0400 | 0x0800 | 0x0080 | 0x0040 | 0x0001 | EFLAGS_AC | EFLAGS_ID;
    return c;
}

/* What the host's x87/SSE registers hold, as the test compares them. */
bool same_fpu(const uint8_t *a, const uint8_t *b, char *diff, size_t n) {
    struct Field {
        const char *name;
        int at, size;
    };
    // Listed by field because the rest of the FXSAVE image, such as the last x87 instruction's
    // address, may change without harm. The last six bytes of each ST slot are left out too, as
    // they are not part of the value.
    static const Field fields[] = {{"FCW", FX_FCW, 2}, {"FSW", FX_FSW, 2}, {"FTW", FX_FTW, 1}, {"MXCSR", FX_MXCSR, 4},
                                   {"ST0", FX_ST, 10}, {"ST1", FX_ST + 16, 10}, {"ST2", FX_ST + 32, 10},
                                   {"ST3", FX_ST + 48, 10}, {"ST4", FX_ST + 64, 10}, {"ST5", FX_ST + 80, 10},
                                   {"ST6", FX_ST + 96, 10}, {"ST7", FX_ST + 112, 10}, {"XMM0-7", FX_XMM, 128}};
    for (const Field &f : fields)
        if (std::memcmp(a + f.at, b + f.at, f.size) != 0) return snprintf(diff, n, "%s", f.name), false;
    return true;
}

// The registers carry raw pointers into these strings and this frame, so they live outside the
// setup functions and outlast them.
struct Probe {
    std::string rp4_with_block, gst_plain, gst_with_block, write_target;
    char frame[0x200];
    uint32_t gst_native;
};
Probe probe;

enum : uint32_t { ALL_FLAGS = 0xFFFFFFFFu, DF_ONLY = 0x400u };

// setup receives want as a copy of in. It changes only the registers the site needs as input or is
// expected to alter; everything it leaves alone must come back unchanged.
struct ThunkCase {
    const char *name;
    uint32_t rva;
    uint32_t flags_kept;   /* flags the host code around the site leaves alone */
    bool handler_callback; /* the handler calls one of our writers or readers */
    void (*setup)(sim_cpu &in, sim_cpu &want);
};

// The frame buffer starts at EBP - 0x108, so a path copied to its start is found there by code
// that addresses it through EBP.
uint32_t frame_ebp() { return (uint32_t)(uintptr_t)(probe.frame + 0x108); }

const ThunkCase thunk_cases[] = {
    {"capture (JMP, MOV EDI redone)", HOST_RVA_GST_CAPTURE, ALL_FLAGS, true,
     [](sim_cpu &, sim_cpu &want) { want.edi = SIM_BASE + HOST_GST_IMAGE; }},
    {"restore entry (JMP through the continuation)", HOST_RVA_RP4_RESTORE, ALL_FLAGS, true,
     [](sim_cpu &, sim_cpu &) {
         std::strncpy((char *)sim_at(HOST_RESTORE_PATH), probe.rp4_with_block.c_str(), 259);
     }},
    {"size query, host answers", HOST_RVA_GST_SIZE_CALL, ALL_FLAGS, false,
     [](sim_cpu &in, sim_cpu &want) {
         // EAX goes in as the path and comes out as the size, so the second assignment replaces
         // the expected value set here.
         in.eax = want.eax = (uint32_t)(uintptr_t)probe.gst_plain.c_str();
         want.eax = (uint32_t)read_all(probe.gst_plain).size();
     }},
    {"size query, plugin answers", HOST_RVA_GST_SIZE_CALL, ALL_FLAGS, true,
     [](sim_cpu &in, sim_cpu &want) {
         // The expected answer is the native size, although the file is longer by its block.
         in.eax = (uint32_t)(uintptr_t)probe.gst_with_block.c_str();
         want.eax = probe.gst_native;
     }},
    {"read, plugin serves", HOST_RVA_GST_READ_CALL, ALL_FLAGS, false,
     [](sim_cpu &in, sim_cpu &want) { in.edx = want.edx = sim_addr(SIM_GST_READ_BUFFER); }},
    {"commit (JMP, MOV EDX redone)", HOST_RVA_GST_COMMIT, ALL_FLAGS, true,
     [](sim_cpu &, sim_cpu &want) { want.edx = 1; }},
    {"native write from elsewhere", HOST_RVA_NATIVE_WRITE, DF_ONLY, false,
     [](sim_cpu &in, sim_cpu &want) {
         in.eax = want.eax = (uint32_t)(uintptr_t)probe.write_target.c_str();
         in.ebx = want.ebx = 100;
         in.ecx = want.ecx = sim_addr(HOST_GST_IMAGE);
         want.eax = 100;
     }},
    {"RP4 base write (nested CALL)", HOST_RVA_RP4_BASE_CALL, DF_ONLY, true,
     [](sim_cpu &in, sim_cpu &want) {
         std::string path = file_in("probe-base.rp4");
         // Copied into the fake stack frame, with EAX pointing at the copy, since the code at this
         // site works with a frame set up by its caller.
         std::strncpy(probe.frame, path.c_str(), 0x100);
         in.ebp = want.ebp = frame_ebp();
         in.eax = (uint32_t)(uintptr_t)probe.frame;
         in.ebx = want.ebx = RP4_BASE_SIZE;
         in.ecx = want.ecx = sim_addr(HOST_RP4_IMAGE);
         want.eax = RP4_BASE_SIZE;
     }},
    {"RP4 career close (nested CALL)", HOST_RVA_RP4_CAREER_CLOSE_CALL, ALL_FLAGS, false,
     [](sim_cpu &in, sim_cpu &want) {
         in.ebp = want.ebp = frame_ebp();
         want.eax = 0;
     }},
};

void scenario_thunk_state() {
    fresh_round();
    probe.rp4_with_block = file_in("probe.rp4");
    sim_rp4_save(probe.rp4_with_block, 2);
    probe.gst_native = fill_gst_image(2, 9);
    probe.gst_plain = file_in("probe-plain.gst");
    write_all(probe.gst_plain, sim_at(HOST_GST_IMAGE), probe.gst_native);
    probe.gst_with_block = file_in("probe.gst");
    // The files with blocks are made by ordinary saves, and the snapshot has to exist before the
    // GST save. All of this comes before the loop, whose setups use the paths.
    sim_gst_capture();
    sim_gst_save(probe.gst_with_block, probe.gst_native);
    probe.write_target = file_in("probe-write.bin");
    expect(read_all(probe.rp4_with_block).size() > RP4_BASE_SIZE && read_all(probe.gst_with_block).size() > probe.gst_native,
           "files with blocks for the probe were not made");

    unsigned alignments = 0;
    // Four skews, 4 bytes apart, cover each position a 4-byte aligned stack can have within 16
    // bytes.
    for (uint32_t skew : {0u, 4u, 8u, 12u}) {
        for (const ThunkCase &c : thunk_cases) {
            sim_cpu in = odd_cpu(), want, out{};
            want = in;
            c.setup(in, want);
            // Cleared for each run, so the callback count and the worst control word belong to
            // this case alone.
            env = HandlerEnv{};
            sim_probe(sim_addr(c.rva), &in, &out, skew);
            alignments |= 1u << (out.esp_at_call & 15);
            const char *regs[] = {"EDI", "ESI", "EBP", "ESP", "EBX", "EDX", "ECX", "EAX"};
            // Walks the registers as an array, which relies on sim_cpu storing them in the order
            // of regs, EDI first and EAX last.
            const uint32_t *got = &out.edi, *wanted = &want.edi;
            for (int r = 0; r < 8; ++r)
                if (r != 3)
                    expect(got[r] == wanted[r], "%s, ESP%%16=%u: %s %#x, want %#x", c.name, out.esp_at_call & 15,
                           regs[r], got[r], wanted[r]);
            expect(out.esp == out.esp_at_call, "%s, ESP%%16=%u: stack moved by %d", c.name, out.esp_at_call & 15,
                   (int)(out.esp - out.esp_at_call));
            // XOR leaves the bits that changed; the masks then drop those the host code may alter
            // and those not compared.
            expect(((out.eflags ^ in.eflags) & c.flags_kept & COMPARED_FLAGS) == 0, "%s, ESP%%16=%u: EFLAGS %#x, were %#x",
                   c.name, out.esp_at_call & 15, out.eflags, in.eflags);
            char diff[16];
            expect(same_fpu(in.fx, out.fx, diff, sizeof diff), "%s, ESP%%16=%u: %s changed", c.name,
                   out.esp_at_call & 15, diff);
            // Handlers must run with the FNINIT control word 0x037F and DF clear, not with the odd
            // state set up for the host. The call count guards against passing because no handler
            // ran.
            if (c.handler_callback)
                expect(env.calls > 0 && env.worst_fcw == 0x037F && !env.df_seen,
                       "%s, ESP%%16=%u: %d callback(s); they ran with x87 control word %#x%s", c.name,
                       out.esp_at_call & 15, env.calls, env.worst_fcw, env.df_seen ? " and DF set" : "");
        }
    }
    // Each remainder sets its own bit: 0, 4, 8 and 12 give 0x1 + 0x10 + 0x100 + 0x1000 = 0x1111.
    expect(alignments == 0x1111u, "ESP alignments tried: mask %#x, want all four of 0, 4, 8, 12", alignments);
    // Preserved registers alone would not show that the plugin did its work, so the appended block
    // is checked too.
    expect(read_all(file_in("probe-base.rp4")).size() > RP4_BASE_SIZE, "the base write through the probe got no block");
}

}  // namespace tier
