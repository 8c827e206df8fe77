/*
 * Turns single patch records, and then whole tables of them, into writes and compares the bytes,
 * RVAs and log lines that come out. The Patch tests call apply_rel32 and apply_bytes directly,
 * while the Walk tests go through j5_apply_defs, which also binds the host addresses and opens
 * registration. make_ctx supplies a context whose writer records its calls in writes(), and
 * set_write_result, called after it, changes what that writer answers. The host image is a small
 * block of 0xCC bytes, so an RVA is simply an index into it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/apply.h"
#include "host/globals.h"
#include "engine/patch.h"
#include "sections/registry.h"
#include "tests/engine/patch_writer.h"
#include "tests/support/fake_host.h"
#include "tests/support/log_capture.h"

namespace {

// Reads the four bytes after the opcode, so b must hold at least five. The value is unsigned, and
// a backward displacement shows up wrapped: -2^31 reads as 0x80000000.
uint32_t rel32_of(const std::vector<uint8_t> &b) {
    uint32_t v;
    std::memcpy(&v, b.data() + 1, 4);
    return v;
}

// Fields not set here stay zero. For the pool kinds target is an offset into the pool, not an
// address. With expect left null the site is not compared before the write.
j5_def rel32_def(uint32_t kind, uint32_t rva, uint32_t len, uintptr_t target, const char *name = "t",
                 const char *expect = nullptr) {
    j5_def d{};
    d.kind = kind;
    d.rva = rva;
    d.len = len;
    d.expect = expect;
    d.target = (const void *)target;
    d.name = name;
    return d;
}

class Patch : public ::testing::Test {
protected:
    // Only the log is cleared here; a test gets an empty list of writes from the context it makes.
    void SetUp() override { logged().clear(); }
    std::vector<uint8_t> image = std::vector<uint8_t>(256, 0xCC);
    uintptr_t base() { return (uintptr_t)image.data(); }
};

TEST_F(Patch, CallWithFillWritesOpcodeRel32AndNops) {
    j5_apply_ctx ctx = make_ctx(base());
    j5_def d = rel32_def(DEF_CALL, 0x10, 8, base() + 0x80);
    ASSERT_EQ(apply_rel32(&ctx, &d), 1);
    ASSERT_EQ(writes().size(), 1u);
    const WriteCall &w = writes()[0];
    EXPECT_EQ(w.rva, 0x10u);
    ASSERT_EQ(w.bytes.size(), 8u);
    EXPECT_EQ(w.bytes[0], 0xE8);
    // The displacement counts from the end of the five-byte instruction, not of the eight-byte
    // record: 0x80 - 0x15 = 0x6B. The three bytes left over become NOPs.
    EXPECT_EQ(rel32_of(w.bytes), (uint32_t)(0x80 - (0x10 + 5)));
    EXPECT_EQ(std::vector<uint8_t>(w.bytes.begin() + 5, w.bytes.end()), std::vector<uint8_t>(3, 0x90));
    EXPECT_TRUE(logged().empty());
}

TEST_F(Patch, LengthOutsideFiveToSixtyFourFailsSilently) {
    // Five bytes are the least that hold an opcode and its displacement, and both limits are
    // themselves allowed, as the second loop shows. A length of 1000 would run past the 256-byte
    // image, so it has to be refused before the site is touched.
    for (uint32_t len : {0u, 4u, 65u, 1000u}) {
        j5_apply_ctx ctx = make_ctx(base());
        j5_def d = rel32_def(DEF_JMP, 0, len, base());
        EXPECT_EQ(apply_rel32(&ctx, &d), 0) << len;
        EXPECT_TRUE(writes().empty()) << len;
    }
    EXPECT_TRUE(logged().empty());
    for (uint32_t len : {5u, 64u}) {
        j5_apply_ctx ctx = make_ctx(base());
        j5_def d = rel32_def(DEF_JMP, 0, len, base());
        EXPECT_EQ(apply_rel32(&ctx, &d), 1) << len;
    }
}

// A pooled CALL must stay a CALL: a JMP there loses the return address.
TEST_F(Patch, PoolKindsLandAtPoolPlusTarget) {
    const struct {
        uint32_t kind;
        uint8_t opcode;
    } rows[] = {{DEF_POOL_JMP, 0xE9}, {DEF_POOL_CALL, 0xE8}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.kind);
        j5_apply_ctx ctx = make_ctx(base(), 0x300000);
        j5_def d = rel32_def(row.kind, 0x20, 5, 0x20);
        ASSERT_EQ(apply_rel32(&ctx, &d), 1);
        const WriteCall &w = writes().at(0);
        EXPECT_EQ(w.bytes[0], row.opcode);
        // The sum is taken in 32 bits, so it comes out right even when the pool lies below the
        // image and the displacement is negative.
        EXPECT_EQ((uint32_t)(base() + 0x20 + 5) + rel32_of(w.bytes), 0x300020u);
    }
}

TEST_F(Patch, PoolKindWithoutPoolIsReported) {
    // A pool address of 0 means that there is none. Without the check the record's offset 0x20
    // would be taken as an absolute destination.
    j5_apply_ctx ctx = make_ctx(base(), 0);
    j5_def d = rel32_def(DEF_POOL_CALL, 0x20, 5, 0x20, "pooled");
    EXPECT_EQ(apply_rel32(&ctx, &d), 0);
    EXPECT_TRUE(writes().empty());
    EXPECT_EQ(logged(), std::vector<std::string>{"def pooled: pool target but no pool allocated"});
}

TEST_F(Patch, ReachabilityEndsAtTwoToTheThirtyFirst) {
    // Instruction end exactly at 2^31: destination 0 is 2^31 below, still reachable.
    // The site is not read when the record has no pattern, so the base can be anywhere.
    const uint32_t rva = 0x1000;
    // The base is 0x7FFFEFFB, which puts the end of the instruction at 0x80000000.
    j5_apply_ctx ctx = make_ctx(0x80000000u - 5 - rva);
    // The writer reports success without storing anything, because there is no memory behind these
    // made-up addresses.
    set_write_result(1, false);
    j5_def d = rel32_def(DEF_CALL, rva, 5, 0, "edge");
    EXPECT_EQ(apply_rel32(&ctx, &d), 1);
    EXPECT_EQ(rel32_of(writes().at(0).bytes), 0x80000000u);

    // One byte higher the instruction ends at 0x80000001, and reaching 0 would take -2^31 - 1,
    // which no longer fits in a signed 32-bit displacement.
    ctx = make_ctx(0x80000000u - 4 - rva);
    set_write_result(1, false);
    EXPECT_EQ(apply_rel32(&ctx, &d), 0);
    EXPECT_TRUE(writes().empty());
    EXPECT_EQ(logged(), std::vector<std::string>{"def edge: rel32 unreachable"});

    // Upwards the last reachable destination is end + 2^31 - 1.
    logged().clear();
    ctx = make_ctx(0x1000);
    set_write_result(1, false);
    // The instruction ends at 0x1000 + 0x1000 + 5 = 0x2005, so the target 0x80002004 is 2^31 - 1
    // away. The next address, tried below, is one too far.
    j5_def up = rel32_def(DEF_JMP, rva, 5, 0x2000u + 0x7FFFFFFFu + 5, "up");
    EXPECT_EQ(apply_rel32(&ctx, &up), 1);
    up.target = (const void *)(uintptr_t)(0x2000u + 0x80000000u + 5);
    EXPECT_EQ(apply_rel32(&ctx, &up), 0);
    EXPECT_EQ(logged(), std::vector<std::string>{"def up: rel32 unreachable"});
}

TEST_F(Patch, MismatchNamesTheRecordAndItsRva) {
    // The opcode now agrees with the pattern and the next byte, 0xCC against 00, does not, so a
    // matching first byte is not enough.
    image[0x40] = 0xE8;
    j5_apply_ctx ctx = make_ctx(base());
    j5_def d = rel32_def(DEF_CALL, 0x40, 5, base(), "site", "e8 00 00 00 01");
    EXPECT_EQ(apply_rel32(&ctx, &d), 0);
    EXPECT_TRUE(writes().empty());
    EXPECT_EQ(logged(), std::vector<std::string>{"def site: expected mismatch @ RVA 0x40"});
}

TEST_F(Patch, RecordWithoutNameLogsQuestionMarkAndWritesNull) {
    j5_apply_ctx ctx = make_ctx(base());
    j5_def d = rel32_def(DEF_CALL, 0x40, 5, base(), nullptr, "00");
    EXPECT_EQ(apply_rel32(&ctx, &d), 0);
    EXPECT_EQ(logged(), std::vector<std::string>{"def ?: expected mismatch @ RVA 0x40"});
    d.expect = "cc cc cc cc cc";
    ASSERT_EQ(apply_rel32(&ctx, &d), 1);
    // The question mark is for the log only; the writer gets the null name as it is.
    EXPECT_EQ(writes().at(0).name, nullptr);
}

TEST_F(Patch, BytesRecordWritesItsBytesAfterTheTest) {
    // The record keeps a pointer to these bytes, so they must live as long as it is used.
    static const uint8_t repl[3] = {1, 2, 3};
    j5_def d{};
    d.kind = DEF_BYTES;
    d.rva = 0x30;
    d.len = 3;
    d.expect = "cc cc cc";
    d.bytes = repl;
    d.name = "bytes";
    j5_apply_ctx ctx = make_ctx(base());
    ASSERT_EQ(apply_bytes(&ctx, &d), 1);
    EXPECT_EQ(image[0x30], 1);
    EXPECT_EQ(image[0x32], 3);
    // Now the site differs from the pattern.
    EXPECT_EQ(apply_bytes(&ctx, &d), 0);
    EXPECT_EQ(logged(), std::vector<std::string>{"def bytes: expected mismatch @ RVA 0x30"});
}

TEST_F(Patch, RejectedWriteFailsWithoutMessage) {
    j5_apply_ctx ctx = make_ctx(base());
    // The writer is called and answers 0. apply_rel32 passes that failure on and adds no log line
    // of its own.
    set_write_result(0, false);
    j5_def d = rel32_def(DEF_CALL, 0x10, 5, base());
    EXPECT_EQ(apply_rel32(&ctx, &d), 0);
    EXPECT_EQ(writes().size(), 1u);
    EXPECT_TRUE(logged().empty());
}

// The walk over a table: context checks, binding, order, first failure ends it.
class Walk : public ::testing::Test {
protected:
    // j5_apply_defs sets process-wide variables and a successful registration persists, so the
    // state is reset on both sides of each test. Otherwise the check for an unbound game would
    // depend on which test ran before.
    void SetUp() override { reset_plugin_state(); }
    void TearDown() override { reset_plugin_state(); }
    std::vector<uint8_t> image = std::vector<uint8_t>(256, 0xCC);
    uintptr_t base() { return (uintptr_t)image.data(); }
};

TEST_F(Walk, BadContextBindsNothing) {
    j5_apply_ctx good = make_ctx(base());
    j5_def d = rel32_def(DEF_CALL, 0, 5, base());
    std::vector<j5_apply_ctx> bad(4, good);
    // The ABI number must match exactly, so one below and one above the accepted 2 are both
    // refused.
    bad[0].abi = 1;
    bad[1].abi = 3;
    bad[2].base = 0;
    EXPECT_EQ(j5_apply_defs(nullptr, &d, 1), 0);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(j5_apply_defs(&bad[i], &d, 1), 0) << i;
    EXPECT_EQ(game, 0u);
    EXPECT_TRUE(writes().empty());
    EXPECT_TRUE(logged().empty());
    // Registration is still refused.
    EXPECT_EQ(J5RP4_Register(1, "a", "1", 1, 0, nullptr, [](int, const section_view *) {}), 0);
}

TEST_F(Walk, FailureAtRecordFiveKeepsEarlierRecordsAndBinding) {
    std::vector<j5_def> table;
    // The sites lie 16 bytes apart and do not overlap, so a write for one row cannot spoil the
    // pattern of the next.
    for (uint32_t i = 0; i < 9; ++i) table.push_back(rel32_def(DEF_CALL, 0x10 * i, 5, base(), "row", "cc cc cc cc cc"));
    // A skipped record counts as success. Its length of 0 would fail in apply_rel32, so the walk
    // can only get past it by not looking at it.
    table[2].kind = DEF_SKIP;
    table[2].len = 0;  // never examined
    static const uint8_t replacement[5] = {0x31, 0xC0, 0x40, 0x90, 0xC3};
    table[3].kind = DEF_BYTES;
    table[3].bytes = replacement;
    table[5].expect = "00 00 00 00 00";
    j5_apply_ctx ctx = make_ctx(base());
    EXPECT_EQ(j5_apply_defs(&ctx, table.data(), 9), 0);
    std::vector<uint32_t> rvas;
    for (const WriteCall &w : writes()) rvas.push_back(w.rva);
    // Rows 0, 1, 3 and 4 are written, row 2 is skipped and row 5 fails. Rows 6 to 8 are not tried,
    // and the four writes already made are not undone.
    EXPECT_EQ(rvas, (std::vector<uint32_t>{0x00, 0x10, 0x30, 0x40}));
    // The third write belongs to row 3, since the skipped row 2 wrote nothing.
    EXPECT_EQ(writes().at(2).bytes, std::vector<uint8_t>(replacement, replacement + 5));
    EXPECT_EQ(game, base());
    EXPECT_EQ(log_msg, ctx.log);
    // This address lies far outside the 256-byte image; it is computed from the base and not read.
    EXPECT_EQ(rp4_native_write, base() + 0x151720);
    EXPECT_EQ(gst_commit_back, base() + 0xC681B);
    EXPECT_EQ(logged(), std::vector<std::string>{"def row: expected mismatch @ RVA 0x50"});
    // Once bound, registration is accepted even though the walk failed.
    EXPECT_EQ(J5RP4_Register(1, "a", "1", 1, 0, nullptr, [](int, const section_view *) {}), 1);
}

TEST_F(Walk, UnknownKindFailsTheWalk) {
    // A kind the walk does not know is a failure, unlike DEF_SKIP, which is passed over.
    j5_def d = rel32_def(9, 0, 5, base());
    j5_apply_ctx ctx = make_ctx(base());
    EXPECT_EQ(j5_apply_defs(&ctx, &d, 1), 0);
    EXPECT_TRUE(writes().empty());
}

}  // namespace
