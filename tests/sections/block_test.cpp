/*
 * Drives make_block and parse_block and compares both with blocks encoded by hand_block, which
 * shares no code with them. On the encoding side a test registers sections through Side::add, sets
 * in plans() what each writer puts out, runs make_block into an OutBuffer and compares the bytes.
 * On the parsing side a table of hand-made blocks, most of them one edit away from a valid one,
 * goes through parse_block. The registries and plans are shared state, so a pass first clears them
 * and registers, and sizes its OutBuffer from the registry's total only after the last
 * registration.
 */
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "sections/block.h"
#include "sections/registry.h"
#include "tests/sections/block_builder.h"
#include "tests/sections/writer_plan.h"
#include "tests/support/fake_host.h"
#include "tests/support/log_capture.h"

namespace {

// The tests here need these readers only as non-null pointers, so that a slot counts as having
// one; nothing checks that they are called.
void J5_CDECL quiet_rp4_reader(int, const section_view *) {}
int J5_CDECL quiet_gst_reader(int, const section_view *, void *, void *, int) { return 1; }

/* Registers through the export of one file kind. */
struct Side {
    // Goes into SCOPED_TRACE, so that a failure inside a loop over both sides names the side it
    // came from.
    const char *label;
    section_registry *registry;
    bool rp4_side;

    // Hands back the export's own result, which the tests compare with 1 for an accepted
    // registration. With reader false the export gets a null reader, and a null writer passes
    // through unchanged, which is how the reader-only slots are made.
    int add(const char *name, const char *version, uint32_t format, uint32_t capacity,
            section_writer writer, bool reader = false) const {
        if (rp4_side)
            return J5RP4_Register(1, name, version, format, capacity, writer,
                                  reader ? quiet_rp4_reader : nullptr);
        return J5GST_RegisterMetadata(1, name, version, format, capacity, writer,
                                      reader ? quiet_gst_reader : nullptr);
    }
};

// Some tests index this array directly and pair kSides[0] with rp4 and kSides[1] with gst, so the
// order of the two entries matters.
const Side kSides[] = {{"rp4", &rp4, true}, {"gst", &gst, false}};

// Byte i is seed + 7 * i modulo 256, so pattern(3, 1) is 1, 8, 15. Sections built from different
// seeds differ from their first byte on, which exposes data that lands in the wrong section.
Bytes pattern(size_t n, uint8_t seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = (uint8_t)(seed + i * 7);
    return b;
}

/* A buffer of exactly the registry's total, pre-filled, so that both an
   overrun and a stray write show. */
struct OutBuffer {
    // Members are initialised in the order of their declaration, not of this list. bytes has to
    // stay declared ahead of data, because exact_copy reads it.
    explicit OutBuffer(uint32_t size) : bytes(size, 0xEE), data(exact_copy(bytes)) {}
    Bytes bytes;
    std::unique_ptr<uint8_t[]> data;
    // Copies without a bounds check, so n must not exceed the size given to the constructor. The
    // tests that look at the first 24 bytes depend on total being at least 24, even for an empty
    // registry.
    Bytes first(size_t n) const { return Bytes(data.get(), data.get() + n); }
};

// Plans are cleared on both sides of a test, so no output or call count carries over. host is
// built before SetUp runs and destroyed after TearDown, so it spans both calls.
class MakeBlock : public ::testing::Test {
protected:
    void SetUp() override { clear_plans(); }
    void TearDown() override { clear_plans(); }
    FakeHost host;
};

// 97 is the 24-byte block header, one 72-byte section header and one data byte. The CRC covers
// everything behind the block header, 97 - 24 = 73 bytes.
TEST_F(MakeBlock, OneByteSectionGivesA97ByteBlock) {
    for (const Side &s : kSides) {
        SCOPED_TRACE(s.label);
        // Made anew in each pass, next to the fixture's host, since the totals and results
        // expected below hold only for a registry that starts empty.
        FakeHost fresh;
        clear_plans();
        ASSERT_EQ(s.add("a", "1", 5, 1, writers()[0]), 1);
        plans()[0].output = {0x42};
        OutBuffer out(s.registry->total);
        ASSERT_EQ(s.registry->total, 97u);

        ASSERT_EQ(make_block(s.registry, out.data.get()), 97u);
        EXPECT_EQ(out.first(97), hand_block({hand_section("a", "1", 5, {0x42})}));
        EXPECT_EQ(get_u32(out.first(97), 20), zlib_crc(out.data.get() + 24, 73));
        EXPECT_EQ(plans()[0].calls, 1);
        EXPECT_EQ(plans()[0].capacity, 1u);
        // The writer gets a pointer straight into the output buffer, behind both headers at offset
        // 96, and not a scratch area.
        EXPECT_EQ(plans()[0].dest, out.data.get() + 24 + 72);
    }
}

// The first section takes 72 + 3 bytes and ends at 99. The silent writer is offered 99 + 72 = 171,
// returns 0, and its header space is used again, so the third section also has its data at 171 and
// the block ends at 177.
TEST_F(MakeBlock, RegistrationOrderAndNoGapForASilentWriter) {
    ASSERT_EQ(kSides[0].add("first", "1.0", 11, 8, writers()[0]), 1);
    // This slot has no writer and so adds no section. Plans go by writer number and not by slot,
    // which is why the third section, in the fourth slot, uses plans()[2].
    ASSERT_EQ(kSides[0].add("listener", "1", 12, 0, nullptr, true), 1);
    ASSERT_EQ(kSides[0].add("silent", "2", 13, 50, writers()[1], true), 1);
    ASSERT_EQ(kSides[0].add("third", "3.0.1", 14, 6, writers()[2]), 1);
    plans()[0].output = pattern(3, 1);
    plans()[1].output = {};
    plans()[2].output = pattern(6, 9);
    OutBuffer out(rp4.total);

    uint32_t size = make_block(&rp4, out.data.get());

    Bytes expect = hand_block({hand_section("first", "1.0", 11, pattern(3, 1)),
                               hand_section("third", "3.0.1", 14, pattern(6, 9))});
    ASSERT_EQ(size, expect.size());
    EXPECT_EQ(out.first(size), expect);
    // Each writer writes behind the header of its own section; the silent
    // one and the one after it get the same place.
    EXPECT_EQ(plans()[0].dest, out.data.get() + 96);
    EXPECT_EQ(plans()[1].dest, out.data.get() + 96 + 3 + 72);
    EXPECT_EQ(plans()[2].dest, out.data.get() + 96 + 3 + 72);
    // The writer is told its registered capacity of 50, not the space left in the block.
    EXPECT_EQ(plans()[1].capacity, 50u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(plans()[i].calls, 1) << i;
    EXPECT_TRUE(logged().empty());
}

// The value a writer returns decides, not the bytes it stored. Returning more than its capacity
// discards the whole block, including the section finished before it, and the writers behind it
// are not called.
TEST_F(MakeBlock, WriterOverItsCapacityCostsTheBlock) {
    struct Case {
        const char *what;
        uint32_t result;
        bool block;
        size_t stores = 4;  // bytes the writer actually puts down
    };
    // The two refused cases still store just 4 bytes, which fit the capacity, so the refusal rests
    // on the returned number alone and the test itself never writes past its section.
    const Case cases[] = {
        {"exactly the capacity", 4, true},
        // The bytes it claims but never wrote are zeros, not what the buffer held.
        {"claims 4, stores 1", 4, true, 1},
        {"one byte more", 5, false},
        {"0xFFFFFFFF", 0xFFFFFFFFu, false},
    };
    for (const Side &s : kSides) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(s.label) + ": " + c.what);
            // Each case registers the same three names again and expects success, and the log
            // comparison expects just this case's message, so nothing may be left from the case
            // before.
            FakeHost fresh;
            clear_plans();
            ASSERT_EQ(s.add("before", "1", 1, 2, writers()[0]), 1);
            ASSERT_EQ(s.add("greedy.one", "1", 2, 4, writers()[1]), 1);
            ASSERT_EQ(s.add("after", "1", 3, 2, writers()[2]), 1);
            plans()[0].output = pattern(2, 1);
            plans()[1].output = pattern(c.stores, 2);
            // Separates the returned count from the length of output, which lets a writer claim
            // bytes it did not store.
            plans()[1].force_result = true;
            plans()[1].result = c.result;
            plans()[2].output = pattern(2, 3);
            OutBuffer out(s.registry->total);

            uint32_t size = make_block(s.registry, out.data.get());

            EXPECT_EQ(plans()[0].calls, 1);
            EXPECT_EQ(plans()[1].calls, 1);
            if (c.block) {
                Bytes claimed = pattern(c.stores, 2);
                // For the case that claims 4 and stores 1 this gives 2, 0, 0, 0. If make_block
                // left the buffer's old content in place, the last three bytes would be 0xEE.
                claimed.resize(c.result, 0);
                Bytes expect = hand_block({hand_section("before", "1", 1, pattern(2, 1)),
                                           hand_section("greedy.one", "1", 2, claimed),
                                           hand_section("after", "1", 3, pattern(2, 3))});
                ASSERT_EQ(size, expect.size());
                EXPECT_EQ(out.first(size), expect);
                // Each writer claims its full capacity here, so the block reaches the total: 24 +
                // 3 * 72 + 2 + 4 + 2 = 248.
                EXPECT_EQ(size, s.registry->total);
                EXPECT_EQ(plans()[2].calls, 1);
                EXPECT_TRUE(logged().empty());
            } else {
                EXPECT_EQ(size, 0u);
                EXPECT_EQ(plans()[2].calls, 0);
                // Only the block header is compared. The first writer has already run by then, so
                // bytes further on may have changed although no block is returned.
                EXPECT_EQ(out.first(24), Bytes(24, 0xEE));
                EXPECT_EQ(logged(), std::vector<std::string>{"RP4 writer greedy.one exceeded its section capacity"});
            }
        }
    }
}

// A return of 0 means there is no block, and the 24 header bytes must still hold the 0xEE filler:
// make_block may fill in the header only once it has a section to describe.
TEST_F(MakeBlock, NothingWrittenLeavesTheHeaderAlone) {
    struct Case {
        const char *what;
        // A plain function pointer is enough because the lambdas capture nothing. A failed ASSERT
        // inside one leaves just that lambda, so the checks in the loop still run after it.
        void (*setup)(const Side &);
    };
    const Case cases[] = {
        {"empty registry", [](const Side &) {}},
        {"readers only",
         [](const Side &s) {
             ASSERT_EQ(s.add("r1", "1", 1, 100, nullptr, true), 1);
             ASSERT_EQ(s.add("r2", "1", 1, 0, nullptr, true), 1);
         }},
        {"every writer returns 0",
         [](const Side &s) {
             ASSERT_EQ(s.add("w1", "1", 1, 10, writers()[0]), 1);
             ASSERT_EQ(s.add("r1", "1", 1, 0, nullptr, true), 1);
             ASSERT_EQ(s.add("w2", "1", 1, 30, writers()[1], true), 1);
             plans()[0].output = {};
             plans()[1].output = {};
         }},
    };
    for (const Side &s : kSides) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(s.label) + ": " + c.what);
            FakeHost fresh;
            clear_plans();
            c.setup(s);
            OutBuffer out(s.registry->total);
            EXPECT_EQ(make_block(s.registry, out.data.get()), 0u);
            EXPECT_EQ(out.first(24), Bytes(24, 0xEE));
            EXPECT_TRUE(logged().empty());
        }
    }
}

// 0xFFFA0 is 0x100000 - 24 - 72, so a single section reaches the size limit exactly. For 32
// writers per is 32767 - 72 = 32695, and their block takes 24 + 32 * 32767 = 1048568 bytes, 8
// short of the limit because the division rounds down.
TEST_F(MakeBlock, FullWritersFillTotalExactly) {
    // The largest single writer, and 32 writers sharing the budget.
    ASSERT_EQ(kSides[0].add("whole", "1", 1, 0xFFFA0, writers()[0]), 1);
    plans()[0].output = pattern(0xFFFA0, 5);
    uint32_t per = (0x100000 - 24) / 32 - 72;
    for (int i = 0; i < 32; ++i) {
        std::string name = "part" + std::to_string(i);
        ASSERT_EQ(kSides[1].add(name.c_str(), "1", 1, per, writers()[i == 0 ? 0 : i]), 1);
    }
    // Writer 0 serves both registries; give the GST copy the same bytes.
    for (int i = 1; i < 32; ++i) plans()[i].output = pattern(per, (uint8_t)i);

    OutBuffer whole(rp4.total);
    ASSERT_EQ(rp4.total, 0x100000u);
    // Has to run before plans()[0] gets its new output below, since writer 0 is registered on both
    // sides and would otherwise put out the short pattern here.
    ASSERT_EQ(make_block(&rp4, whole.data.get()), 0x100000u);
    // parse_block fills an array supplied by the caller. 32 entries are enough because it refuses
    // a higher section count.
    parsed_section parsed[32];
    ASSERT_EQ(parse_block(whole.data.get(), 0x100000, parsed), 1u);
    EXPECT_EQ(parsed[0].length, 0xFFFA0u);

    plans()[0].output = pattern(per, 0);
    OutBuffer parts(gst.total);
    uint32_t size = make_block(&gst, parts.data.get());
    EXPECT_EQ(size, gst.total);
    EXPECT_EQ(parse_block(parts.data.get(), size, parsed), 32u);
}

/* Every block make_block builds from random registries parses back to
   the writers' sections, in registration order, with silent writers left
   out. */
TEST(BlockRoundTrip, RandomRegistriesAndWriters) {
    // A fixed seed, with plain remainders in place of library distributions, gives the same
    // sequence in each run, so a failing round number can be reproduced.
    std::mt19937 rng(424242);
    const std::string id_chars = "abcdefghijklmnopqrstuvwxyz0123456789-._";
    // Names have 1 to 31 characters, leaving room for the NUL in the 32-byte field. One that was
    // already drawn is drawn again, because a block with two equal names does not parse.
    auto random_name = [&](std::set<std::string> &taken) {
        for (;;) {
            std::string n;
            size_t len = 1 + rng() % 31;
            for (size_t i = 0; i < len; ++i) n += id_chars[rng() % id_chars.size()];
            if (taken.insert(n).second) return n;
        }
    };
    auto random_version = [&]() {
        for (;;) {
            std::string v;
            int parts = 1 + (int)(rng() % 3);
            for (int i = 0; i < parts; ++i) {
                if (i) v += '.';
                v += std::to_string(rng() % 4 == 0 ? 4294967295u : rng() % 1000);
            }
            // Only three components of 4294967295 are too long, at 3 * 10 digits + 2 full stops =
            // 32 characters; such a version is drawn again.
            if (v.size() <= 31) return v;
        }
    };

    int blocks = 0, empty = 0;
    for (int round = 0; round < 250; ++round) {
        FakeHost host;
        clear_plans();
        const Side &side = kSides[rng() % 2];
        std::set<std::string> taken;
        std::vector<HandSection> expect;
        // From 0 to 32 slots, so both an empty registry and the largest section count can come up.
        int slots = (int)(rng() % 33);
        for (int i = 0; i < slots; ++i) {
            std::string name = random_name(taken), version = random_version();
            // Gives 1 to 0xFFFFFFFE and never 0, which the parser refuses as a format.
            uint32_t format = 1 + rng() % 0xFFFFFFFEu;
            bool has_writer = rng() % 5 != 0;
            // A slot without a writer is given a reader, so no slot is registered with neither.
            bool has_reader = !has_writer || rng() % 2;
            // Mostly up to 40 bytes and now and then up to 4000. Even 32 slots of 4000 need only
            // 24 + 32 * 4072 = 130328 bytes, far below 0x100000, so no registration can fail for
            // lack of space.
            uint32_t capacity = rng() % 8 == 0 ? 1 + rng() % 4000 : 1 + rng() % 40;
            ASSERT_EQ(side.add(name.c_str(), version.c_str(), format, capacity,
                               has_writer ? writers()[i] : nullptr, has_reader),
                      1);
            if (!has_writer) continue;
            // About a quarter of the writers stay silent, and the others stay within their
            // capacity. Only non-empty output goes into expect, which therefore lists the sections
            // in registration order without gaps.
            uint32_t length = rng() % 4 == 0 ? 0 : 1 + rng() % capacity;
            Bytes data(length);
            for (auto &b : data) b = (uint8_t)rng();
            plans()[i].output = data;
            if (length) expect.push_back(hand_section(name, version, format, data));
        }

        OutBuffer out(side.registry->total);
        uint32_t size = make_block(side.registry, out.data.get());
        // No slots, only readers or only silent writers: make_block returns 0 and there is nothing
        // to parse.
        if (expect.empty()) {
            ASSERT_EQ(size, 0u) << round;
            ++empty;
            continue;
        }
        ++blocks;
        Bytes hand = hand_block(expect);
        ASSERT_EQ(size, hand.size()) << round;
        ASSERT_LE(size, side.registry->total);
        // Compared byte for byte before parsing, so a mistake shared by the encoder and the parser
        // cannot cancel itself out.
        ASSERT_EQ(out.first(size), hand) << round;

        parsed_section parsed[32];
        ASSERT_EQ(parse_block(out.data.get(), size, parsed), expect.size()) << round;
        for (size_t k = 0; k < expect.size(); ++k) {
            SCOPED_TRACE(round);
            // The parsed name is read up to its NUL and padded with zeros again, which makes it
            // comparable with the stored 32-byte field.
            EXPECT_EQ(field32(parsed[k].name), expect[k].name);
            EXPECT_EQ(field32(parsed[k].version), expect[k].version);
            EXPECT_EQ(parsed[k].format, expect[k].format);
            EXPECT_EQ(Bytes(parsed[k].data, parsed[k].data + parsed[k].length), expect[k].data);
        }
    }
    // The generator reached both outcomes.
    EXPECT_GT(blocks, 150);
    // A slot adds no section with a chance of 0.2 + 0.8 * 0.25 = 0.4, so about one round in twenty
    // ends up empty, or roughly 13 of 250. Both bounds leave a wide margin.
    EXPECT_GT(empty, 3);
}

/* Three sections: at 24 (10 data bytes), 106 (1 byte) and 179 (40 bytes);
   the block ends at 291. */
std::vector<HandSection> base_sections() {
    return {hand_section("alpha", "1.0", 1, pattern(10, 1)),
            hand_section("beta_2", "2.3.4", 0xABCD, {0x5A}),
            hand_section("gamma.x-y", "7", 3, pattern(40, 2))};
}
// Each start is the previous one plus 72 and the data length: 24 + 72 + 10 = 106, 106 + 72 + 1 =
// 179, 179 + 72 + 40 = 291. A change to base_sections has to be carried over here, as the edits in
// the table rely on these offsets.
constexpr size_t kSec1 = 106, kSec2 = 179, kBaseSize = 291;

/* One section that makes the block size bytes long. */
Bytes block_of_size(size_t size) {
    // size must be at least 96, or the unsigned subtraction wraps. 97 leaves one data byte, the
    // least a section may hold.
    return hand_block({hand_section("big", "1", 1, pattern(size - 24 - 72, 3))});
}

// make is called only when its case runs, so the table holds recipes and not the blocks, two of
// which are about 1 MiB.
struct ParseCase {
    const char *what;
    std::function<Bytes()> make;
    uint32_t expect; /* number of sections, 0 for refused */
};

// Edits the encoded bytes. Recomputing the CRC afterwards keeps the CRC check from hiding the rule
// a case is after; fix is false where the CRC itself is tested or the header is cut short. An edit
// that changes the length must also set the size field at 12.
Bytes with(std::function<void(Bytes &)> edit, bool fix = true) {
    Bytes b = hand_block(base_sections());
    edit(b);
    // Below 24 bytes there is no complete header, and the length that fix_crc passes on would
    // wrap.
    if (fix && b.size() >= 24) fix_crc(b);
    return b;
}

// Edits the sections before they are encoded, so size, count, lengths and CRC all agree with the
// change and only the edited content can cause a refusal.
Bytes with_sections(std::function<void(std::vector<HandSection> &)> edit) {
    std::vector<HandSection> s = base_sections();
    edit(s);
    return hand_block(s);
}

// The names s0, s1 and so on are unique. With n = 33 the block is only 24 + 33 * 73 = 2433 bytes,
// so the count is the one limit it breaks.
std::vector<HandSection> many(int n) {
    std::vector<HandSection> s;
    for (int i = 0; i < n; ++i) s.push_back(hand_section("s" + std::to_string(i), "1", 1, {(uint8_t)i}));
    return s;
}

// Grouped by the numbered rule each case exercises. Near a limit, accepted values stand beside
// refused ones, such as 0x100000 and 0x100001 bytes or 32 and 33 sections.
const ParseCase kParseCases[] = {
    {"the base block", [] { return hand_block(base_sections()); }, 3},
    // 1. size 24 to 0x100000
    {"size 0", [] { return Bytes(); }, 0},
    {"size 23", [] { return with([](Bytes &b) { b.resize(23); }, false); }, 0},
    {"size 0x100001, valid otherwise", [] { return block_of_size(0x100001); }, 0},
    {"size 0x100000", [] { return block_of_size(0x100000); }, 1},
    {"the smallest block, 97 bytes", [] { return block_of_size(97); }, 1},
    // 2. magic
    {"magic, last byte", [] { return with([](Bytes &b) { b[7] = 'B'; }); }, 0},
    {"magic, lower case", [] { return with([](Bytes &b) { b[0] = 'j'; }); }, 0},
    // 3. version 1
    {"version 2", [] { return with([](Bytes &b) { put_u32(b, 8, 2); }); }, 0},
    {"version 0", [] { return with([](Bytes &b) { put_u32(b, 8, 0); }); }, 0},
    // 4. size field
    {"size field one more", [] { return with([](Bytes &b) { put_u32(b, 12, kBaseSize + 1); }); }, 0},
    {"size field one less", [] { return with([](Bytes &b) { put_u32(b, 12, kBaseSize - 1); }); }, 0},
    // 5. count 1 to 32
    {"count 0", [] { return with([](Bytes &b) { put_u32(b, 16, 0); }); }, 0},
    {"count 33 with 33 sections", [] { return hand_block(many(33)); }, 0},
    {"count 32 with 32 sections", [] { return hand_block(many(32)); }, 32},
    // 6. CRC
    {"data byte changed, CRC kept", [] { return with([](Bytes &b) { b[kSec2 + 72 + 39] ^= 1; }, false); }, 0},
    {"header byte changed, CRC kept", [] { return with([](Bytes &b) { b[kSec1 + 64] ^= 0x80; }, false); }, 0},
    {"CRC field one bit off", [] { return with([](Bytes &b) { b[20] ^= 1; }, false); }, 0},
    // 7.1 a whole section header
    {"count one more than the block holds", [] { return with([](Bytes &b) { put_u32(b, 16, 4); }); }, 0},
    {"count claims a section in 71 trailing bytes",
     [] {
         // 71 bytes are one short of a section header. The size field is raised with the buffer,
         // so the size check passes and the fourth header is what fails.
         return with([](Bytes &b) {
             b.resize(kBaseSize + 71, 0);
             put_u32(b, 12, kBaseSize + 71);
             put_u32(b, 16, 4);
         });
     },
     0},
    // 7.2-7.5 name and version fields
    {"name starts with NUL", [] { return with([](Bytes &b) { b[kSec1] = 0; }); }, 0},
    {"version starts with NUL", [] { return with([](Bytes &b) { b[kSec1 + 32] = 0; }); }, 0},
    {"name without NUL in 32 bytes", [] { return with([](Bytes &b) { std::fill(&b[kSec1], &b[kSec1 + 32], 'n'); }); }, 0},
    {"version without NUL in 32 bytes",
     [] { return with([](Bytes &b) { std::fill(&b[kSec1 + 32], &b[kSec1 + 64], '1'); }); },
     0},
    {"31-byte name and version", [] {
         // 31 characters are the most that leave a NUL in the field. The middle version component
         // is a long run of zeros, so it is its value that has to fit 32 bits and not its number
         // of digits.
         return with_sections([](std::vector<HandSection> &s) {
             s[1].name = field32("abcdefghijklmnopqrstuvwxyz01234");
             s[1].version = field32("1.000000000000000000000000000.2");
         });
     }, 3},
    // 7.6-7.8 format and length
    {"format 0", [] { return with([](Bytes &b) { put_u32(b, kSec1 + 64, 0); }); }, 0},
    {"length 0, no data", [] { return with_sections([](std::vector<HandSection> &s) { s[2].data.clear(); }); }, 0},
    {"length one past the end", [] { return with([](Bytes &b) { put_u32(b, kSec2 + 68, 41); }); }, 0},
    {"length 0xFFFFFFFF", [] { return with([](Bytes &b) { put_u32(b, kSec1 + 68, 0xFFFFFFFFu); }); }, 0},
    {"length reaching over the next section", [] { return with([](Bytes &b) { put_u32(b, 24 + 68, 200); }); }, 0},
    // 7.9 name bytes
    {"upper-case letter in name", [] { return with([](Bytes &b) { b[kSec1] = 'B'; }); }, 0},
    {"space in name", [] { return with([](Bytes &b) { b[kSec1 + 4] = ' '; }); }, 0},
    {"byte 0x80 in name", [] { return with([](Bytes &b) { b[kSec1 + 1] = 0x80; }); }, 0},
    // 7.10 version bytes
    {"letter in version", [] { return with([](Bytes &b) { b[kSec1 + 32 + 2] = 'a'; }); }, 0},
    {"hyphen in version", [] { return with([](Bytes &b) { b[kSec2 + 32] = '-'; }); }, 0},
    // 7.11 unique names
    {"two sections named alpha",
     [] { return with_sections([](std::vector<HandSection> &s) { s[2].name = field32("alpha"); }); },
     0},
    {"names that differ only after a NUL",
     [] {
         // The explicit length 9 keeps the bytes behind the NUL, where a string made from the
         // literal alone would stop. Both names read as alpha up to the NUL and count as
         // duplicates.
         return with_sections([](std::vector<HandSection> &s) {
             s[0].name = field32(std::string("alpha\0one", 9));
             s[2].name = field32(std::string("alpha\0two", 9));
         });
     },
     0},
    // 8. sections fill the block exactly
    {"one extra byte, CRC over it", [] {
         // Size field and CRC both take in the extra byte, so the only thing left to notice is
         // that the sections end at 291 in a block of 292.
         return with([](Bytes &b) {
             b.push_back(0);
             put_u32(b, 12, kBaseSize + 1);
         });
     }, 0},
    {"count one less than the block holds", [] { return with([](Bytes &b) { put_u32(b, 16, 2); }); }, 0},
    // 9. version values
    {"four components", [] { return with_sections([](std::vector<HandSection> &s) { s[1].version = field32("1.2.3.4"); }); }, 0},
    {"empty component", [] { return with_sections([](std::vector<HandSection> &s) { s[1].version = field32("1..2"); }); }, 0},
    {"trailing full stop", [] { return with_sections([](std::vector<HandSection> &s) { s[1].version = field32("1."); }); }, 0},
    {"a full stop alone", [] { return with_sections([](std::vector<HandSection> &s) { s[1].version = field32("."); }); }, 0},
    {"component 4294967296", [] { return with_sections([](std::vector<HandSection> &s) { s[2].version = field32("4294967296"); }); }, 0},
    {"component 4294967295", [] { return with_sections([](std::vector<HandSection> &s) { s[2].version = field32("4294967295"); }); }, 3},
    // Bytes after the terminators are ignored.
    {"non-zero bytes after the NULs",
     [] {
         // The tails hold bytes that would be refused inside the text, such as an upper-case
         // letter, 0x80 or letters in a version, which shows that checking stops at the NUL.
         return with_sections([](std::vector<HandSection> &s) {
             s[0].name = field32(std::string("alpha\0Junk \x80\xff!", 15));
             s[0].version = field32(std::string("1.0\0abc.4.5.6", 13));
         });
     },
     3},
};

TEST(ParseBlock, AcceptsAndRefusesAsTheFormatSays) {
    for (const ParseCase &c : kParseCases) {
        SCOPED_TRACE(c.what);
        Bytes block = c.make();
        // For the empty block this is still a valid pointer, to a one-byte allocation, so that
        // case tests the size and not a null pointer.
        auto data = exact_copy(block);
        parsed_section parsed[32];
        uint32_t n = parse_block(data.get(), (uint32_t)block.size(), parsed);
        EXPECT_EQ(n, c.expect);
        // Accepted sections lie inside the buffer and carry their text.
        for (uint32_t i = 0; i < n; ++i) {
            // The lowest and highest addresses of an entry are its name and the end of its data;
            // the loop does not run for a refused block.
            EXPECT_GE((const uint8_t *)parsed[i].name, data.get());
            EXPECT_LE(parsed[i].data + parsed[i].length, data.get() + block.size());
            EXPECT_GE(parsed[i].length, 1u);
        }
    }
}

TEST(ParseBlock, EntriesPointIntoTheBuffer) {
    Bytes block = hand_block(base_sections());
    // Offset 30, since the name starts at 24 and its NUL is at 29. The byte lies in the range of
    // the CRC, which is why the CRC is computed again.
    block[24 + 5 + 1] = 'X';  // behind the NUL of "alpha"
    fix_crc(block);
    auto data = exact_copy(block);
    parsed_section parsed[32];
    ASSERT_EQ(parse_block(data.get(), (uint32_t)block.size(), parsed), 3u);
    const size_t starts[3] = {24, kSec1, kSec2};
    std::vector<HandSection> expect = base_sections();
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // The exact addresses show that entries refer to the caller's buffer and are not copies,
        // so they can be used only as long as that buffer lives.
        EXPECT_EQ((const uint8_t *)parsed[i].name, data.get() + starts[i]);
        EXPECT_EQ((const uint8_t *)parsed[i].version, data.get() + starts[i] + 32);
        EXPECT_EQ(parsed[i].data, data.get() + starts[i] + 72);
        EXPECT_EQ(field32(parsed[i].name), expect[i].name);
        EXPECT_EQ(parsed[i].format, expect[i].format);
        EXPECT_EQ(Bytes(parsed[i].data, parsed[i].data + parsed[i].length), expect[i].data);
    }
    // The X behind the NUL stays in the buffer but is not part of the name as a C string.
    EXPECT_STREQ(parsed[0].name, "alpha");
}

}  // namespace
