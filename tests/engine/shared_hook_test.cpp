/*
 * Installs hooks into a 4096-byte image and follows the jumps that result. An entry hook moves the
 * original bytes to a trampoline, stores its address in link.next and puts a JMP at the site; a
 * call hook redirects the CALL and keeps its old destination in link.next. Failure tests check
 * that link.next is unchanged and whether anything was logged. Write results must be set after
 * make_ctx, which resets them to success.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/shared_hook.h"
#include "posix/faults.h"
#include "tests/engine/patch_writer.h"
#include "tests/support/log_capture.h"

// No loader module is loaded in this program: every hook is installed locally.
namespace {

// ROW3 is exactly as long as a JMP rel32. ROW4 is one byte longer, which leaves a byte to pad
// after the jump.
const uint8_t ROW3[5] = {0x53, 0x51, 0x56, 0x57, 0x55};
const uint8_t ROW4[6] = {0x51, 0x56, 0x57, 0x83, 0xEC, 0x0C};

// Takes the address of the opcode and reads the displacement behind it. The result counts from the
// end of the five-byte instruction, so callers add it to p + 5. memcpy allows for an unaligned
// operand.
uint32_t rel_at(const uint8_t *p) {
    uint32_t v;
    std::memcpy(&v, p + 1, 4);
    return v;
}

class LocalHook : public ::testing::Test {
protected:
    void SetUp() override {
        logged().clear();
        // Injected faults are global state, so one armed by an earlier test must not reach this
        // one.
        k32_reset_faults();
        std::memcpy(&image[0x100], ROW3, 5);
        std::memcpy(&image[0x200], ROW4, 6);
    }
    uintptr_t base() { return (uintptr_t)image.data(); }
    // Builds a valid entry record aimed at offset 0x800. Tests for call sites change kind
    // afterwards. The record points into the fixture, so it must not outlive it.
    j5_def entry(uint32_t rva, uint32_t len, const char *expect) {
        j5_def d{};
        d.kind = DEF_HOOK_ENTRY;
        d.rva = rva;
        d.len = len;
        d.expect = expect;
        d.target = (const void *)(base() + 0x800);
        d.link = &link;
        d.name = "hook";
        return d;
    }
    std::vector<uint8_t> image = std::vector<uint8_t>(0x1000, 0xCC);
    // The starting next value doubles as a marker: finding it again after a failed install proves
    // that the chain was left as it was.
    j5_link link{1, 0x512690, 0, 0};
};

TEST_F(LocalHook, EntryGetsTrampolineAndJump) {
    j5_apply_ctx ctx = make_ctx(base());
    j5_def d = entry(0x100, 5, "53 51 56 57 55");
    ASSERT_EQ(install_shared_hook(&ctx, &d), 1);
    // Trampoline layout for five bytes: the copied prologue at 0 to 4, E9 at 5 and its
    // displacement at 6 to 9. The jump therefore counts from t + 10 and must land at 0x105, the
    // first byte not overwritten.
    const uint8_t *t = (const uint8_t *)link.next;
    ASSERT_NE(link.next, 0x512690u);
    EXPECT_EQ(std::memcmp(t, ROW3, 5), 0);
    EXPECT_EQ(t[5], 0xE9);
    EXPECT_EQ((uintptr_t)(t + 10) + rel_at(t + 5), base() + 0x105) << "JMP back behind the prologue";
    EXPECT_EQ(image[0x100], 0xE9);
    // The site's jump ends at 0x105, so reaching 0x800 takes a displacement of 0x6FB. The sum is
    // compared in 32 bits, the width of the displacement.
    EXPECT_EQ((uint32_t)(base() + 0x105) + rel_at(&image[0x100]), (uint32_t)(base() + 0x800));
    EXPECT_EQ(k32_live_virtual_blocks(), 1);
    EXPECT_TRUE(logged().empty());
}

TEST_F(LocalHook, SixByteEntryIsPaddedWithOneNop) {
    j5_apply_ctx ctx = make_ctx(base());
    j5_def d = entry(0x200, 6, "51 56 57 83 ec 0c");
    ASSERT_EQ(install_shared_hook(&ctx, &d), 1);
    ASSERT_EQ(writes().size(), 1u);
    EXPECT_EQ(writes()[0].bytes.size(), 6u);
    EXPECT_EQ(writes()[0].bytes[0], 0xE9);
    EXPECT_EQ(writes()[0].bytes[5], 0x90);
    const uint8_t *t = (const uint8_t *)link.next;
    EXPECT_EQ(std::memcmp(t, ROW4, 6), 0);
    // With six bytes copied, the JMP starts at t + 6 and ends at t + 11. It returns to 0x206, past
    // the NOP.
    EXPECT_EQ((uintptr_t)(t + 11) + rel_at(t + 6), base() + 0x206);
}

TEST_F(LocalHook, FailedWriteRestoresNextAndReleasesTrampoline) {
    long before = k32_live_virtual_blocks();
    j5_apply_ctx ctx = make_ctx(base());
    // Has to follow make_ctx, which would set the result back to success.
    set_write_result(0, false);
    j5_def d = entry(0x100, 5, "53 51 56 57 55");
    EXPECT_EQ(install_shared_hook(&ctx, &d), 0);
    EXPECT_EQ(link.next, 0x512690u);
    // Comparing with the earlier count shows that the trampoline was released, whatever blocks
    // were live before.
    EXPECT_EQ(k32_live_virtual_blocks(), before);
    EXPECT_EQ(std::memcmp(&image[0x100], ROW3, 5), 0);
    EXPECT_TRUE(logged().empty());
}

TEST_F(LocalHook, FailedTrampolineAllocationFailsSilently) {
    j5_apply_ctx ctx = make_ctx(base());
    // The trampoline is needed before the site may be patched, so a failed allocation must leave
    // no write behind.
    k32_fail_nth(K32_VIRTUAL_ALLOC, 1);
    j5_def d = entry(0x100, 5, "53 51 56 57 55");
    EXPECT_EQ(install_shared_hook(&ctx, &d), 0);
    EXPECT_EQ(link.next, 0x512690u);
    EXPECT_TRUE(writes().empty());
    EXPECT_TRUE(logged().empty());
}

TEST_F(LocalHook, ChangedSiteIsReported) {
    // One byte inside the pattern now differs. Unlike a malformed record, a changed site is
    // logged, with the record's name in the message.
    image[0x102] = 0x90;
    j5_apply_ctx ctx = make_ctx(base());
    j5_def d = entry(0x100, 5, "53 51 56 57 55");
    EXPECT_EQ(install_shared_hook(&ctx, &d), 0);
    EXPECT_EQ(logged(), std::vector<std::string>{"shared hook hook: registry unavailable and original bytes changed"});
    EXPECT_EQ(link.next, 0x512690u);
}

TEST_F(LocalHook, RecordChecksFailSilently) {
    struct Case {
        const char *what;
        void (*spoil)(j5_def &, j5_link &);
    };
    // The cases spoil a record that installs successfully in EntryGetsTrampolineAndJump, so a
    // refusal comes from the change made here.
    const Case cases[] = {
        {"no target", [](j5_def &d, j5_link &) { d.target = nullptr; }},
        {"no pattern", [](j5_def &d, j5_link &) { d.expect = nullptr; }},
        {"no link", [](j5_def &d, j5_link &) { d.link = nullptr; }},
        {"link abi 2", [](j5_def &, j5_link &l) { l.abi = 2; }},
        {"reserved 1", [](j5_def &, j5_link &l) { l.reserved = 1; }},
        {"len 4", [](j5_def &d, j5_link &) { d.len = 4; }},
        {"len 65", [](j5_def &d, j5_link &) { d.len = 65; }},
        {"wildcard", [](j5_def &d, j5_link &) { d.expect = "53 51 56 57 5?"; }},
        {"call site of 6", [](j5_def &d, j5_link &) { d.kind = DEF_HOOK_CALL; d.len = 6; }},
    };
    for (const Case &c : cases) {
        // A fresh link for each round; otherwise the ABI or reserved value spoiled by one case
        // would also make the later ones fail and hide what they test.
        link = {1, 0x512690, 0, 0};
        j5_def d = entry(0x100, 5, "53 51 56 57 55");
        c.spoil(d, link);
        j5_apply_ctx ctx = make_ctx(base());
        EXPECT_EQ(install_shared_hook(&ctx, &d), 0) << c.what;
        EXPECT_TRUE(writes().empty()) << c.what;
        EXPECT_EQ(link.next, 0x512690u) << c.what;
    }
    EXPECT_TRUE(logged().empty());
}

TEST_F(LocalHook, CallSiteContinuesAtTheOldDestination) {
    long trampolines = k32_live_virtual_blocks();
    // CALL rel32 at 0x300 to 0x700.
    image[0x300] = 0xE8;
    // The displacement counts from the end of the CALL: 0x700 - 0x305 = 0x3FB, stored
    // little-endian as the fb 03 00 00 in the pattern below.
    uint32_t rel = 0x700 - 0x305;
    std::memcpy(&image[0x301], &rel, 4);
    j5_apply_ctx ctx = make_ctx(base());
    j5_def d = entry(0x300, 5, "e8 fb 03 00 00");
    d.kind = DEF_HOOK_CALL;
    ASSERT_EQ(install_shared_hook(&ctx, &d), 1);
    EXPECT_EQ(link.next, base() + 0x700);
    // The opcode stays E8 and the displacement becomes 0x800 - 0x305 = 0x4FB.
    EXPECT_EQ(image[0x300], 0xE8);
    EXPECT_EQ((uint32_t)(base() + 0x305) + rel_at(&image[0x300]), (uint32_t)(base() + 0x800));
    EXPECT_EQ(k32_live_virtual_blocks(), trampolines) << "a call site needs no trampoline";
}

TEST_F(LocalHook, CallSiteMustHoldACall) {
    image[0x300] = 0xE9;
    j5_apply_ctx ctx = make_ctx(base());
    // The pattern matches the image, including the CC filler, so the bytes count as unchanged and
    // the refusal rests on the opcode not being a CALL.
    j5_def d = entry(0x300, 5, "e9 cc cc cc cc");
    d.kind = DEF_HOOK_CALL;
    EXPECT_EQ(install_shared_hook(&ctx, &d), 0);
    EXPECT_TRUE(writes().empty());
    EXPECT_TRUE(logged().empty());
}

struct Prologue {
    std::vector<uint8_t> bytes;
    int decodes;
};

// An entry's bytes run from the trampoline, so the patch length must end on an instruction
// boundary; half an instruction would swallow the JMP placed after it. In 50 50 50 83 EC, for
// example, the SUB starts at offset 3 and needs its immediate at offset 5, but the buffer ends at
// 4.
TEST(PrologueDecoder, AcceptsOnlyWholeKnownInstructions) {
    const Prologue cases[] = {
        {{0x53, 0x51, 0x56, 0x57, 0x55}, 1},
        {{0x51, 0x56, 0x57, 0x83, 0xEC, 0x0C}, 1},
        {{0x55, 0x89, 0xE5, 0x83, 0xEC, 0x08}, 1},
        {{0x55, 0x81, 0xEC, 0x00, 0x01, 0x00, 0x00}, 1},
        {{0x55, 0x8B, 0xEC, 0x90, 0x90}, 0},        // 8B EC is not accepted
        {{0x50, 0x50, 0x50, 0x83, 0xEC}, 0},        // immediate past the end
        {{0x50, 0x81, 0xEC, 0x00, 0x00, 0x00}, 0},  // imm32 past the end
        {{0x50, 0x50, 0x50, 0x50, 0x89}, 0},        // MOV cut in half
        {{0x58, 0x50, 0x50, 0x50, 0x50}, 0},        // POP is not a prologue
        {{0x4F, 0x50, 0x50, 0x50, 0x50}, 0},        // DEC EDI, just below PUSH EAX
        {{0x50, 0x89, 0xE4, 0x50, 0x50}, 0},        // MOV ESP, ESP
        {{0x50, 0x89, 0xE6, 0x50, 0x50}, 0},        // MOV ESI, ESP
        {{0x50, 0x83, 0xEB, 0x08, 0x50}, 0},        // SUB EBX, 8
        {{0x50, 0x83, 0xED, 0x08, 0x50}, 0},        // SUB EBP, 8
        {{0x50, 0x81, 0xEB, 0x00, 0x01, 0x00, 0x00}, 0},  // SUB EBX, imm32
        {{0x50, 0x81, 0xED, 0x00, 0x01, 0x00, 0x00}, 0},  // SUB EBP, imm32
        {{0x50, 0x50, 0x50, 0x50, 0x83}, 0},        // 83 as the last byte
        {{0x50, 0x50, 0x50, 0x50, 0x81}, 0},        // 81 as the last byte
    };
    for (const Prologue &p : cases)
        EXPECT_EQ(prologue_decodes(p.bytes.data(), (uint32_t)p.bytes.size()), p.decodes)
            << ::testing::PrintToString(p.bytes);
}

}  // namespace
