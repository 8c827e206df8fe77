/* trailmark-inspect reading files: kinds, foreign files, trailing bytes, damaged blocks. */
#include <gtest/gtest.h>

#include <dirent.h>
#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <set>

#include "posix/faults.h"
#include "tests/inspect/inspect_files.h"
#include "tests/inspect/inspect_fixture.h"
#include "tests/inspect/inspect_run.h"
#include "programs/inspect/inspect.h"

using namespace inspect_files;
using rp4t::block_of;
using rp4t::pattern;

namespace {

/* ---- what the tool reads from files the plugin saved ---- */

struct KindCase {
    const char *label;
    FileKind kind;
    bool gst;
    // A function rather than bytes, so the native part is built when the test body runs.
    std::function<Bytes()> native;
    uint32_t records;
    std::vector<Section> sections;
};

// Each case gets its own folder from Inspect, and injected faults are cleared after it.
class Kinds : public Inspect, public ::testing::WithParamInterface<KindCase> {};

// Saves a file through the plugin's own path, reads it back with examine and compares every
// reported value with what went in. The expected block comes from block_of, so the saved size is
// checked before the report is.
TEST_P(Kinds, ReportsLayoutNativeSizeAndEverySectionAsWritten) {
    const KindCase &c = GetParam();
    Bytes native = c.native();
    std::string path = dir.file(c.gst ? "f.gst" : "f.rp4");
    Bytes saved = c.gst ? gst_saved(path, native, c.sections) : rp4_saved(path, native, c.sections);
    // For kTwo the block is 24 + (72 + 64) + (72 + 1000) = 1232 bytes. An empty section list must
    // leave the file at its native size.
    ASSERT_EQ(native.size() + (c.sections.empty() ? 0 : block_of(c.sections).size()), saved.size());

    FileReport r;
    examine(path.c_str(), r);
    EXPECT_EQ(c.kind, r.kind) << r.message;
    // The file is named .gst or .rp4, so the extension decides the kind here; the cases without a
    // name to go by are in FitsBoth and NotRecognised.
    EXPECT_EQ(SOURCE_EXTENSION, r.kind_source);
    EXPECT_EQ(saved.size(), r.size);
    EXPECT_EQ(native.size(), r.native_end);
    EXPECT_EQ(c.records, r.records);
    EXPECT_EQ(0u, r.trailing);
    EXPECT_EQ(!c.sections.empty(), r.has_block);
    // Without a block there are no CRC or section values to compare.
    if (c.sections.empty()) return;
    Bytes block = block_of(c.sections);
    EXPECT_EQ(block.size(), r.block_size);
    EXPECT_EQ(CRC_OK, r.crc);
    // Offset 20 of the block holds its stored CRC, which must equal the one the tool worked out
    // itself.
    EXPECT_EQ(get_u32(block, 20), r.crc_computed);
    EXPECT_EQ(RULE_NONE, r.damage.rule);
    // An ASSERT, because the loop below indexes r.sections by the expected count.
    ASSERT_EQ(c.sections.size(), r.count);
    for (size_t i = 0; i < c.sections.size(); ++i) {
        EXPECT_EQ(c.sections[i].name, r.sections[i].name);
        EXPECT_EQ(c.sections[i].version, r.sections[i].version);
        EXPECT_EQ(c.sections[i].format, r.sections[i].format);
        // The report gives section data as a pointer and a length, so it is copied into Bytes to
        // be compared by content.
        EXPECT_EQ(c.sections[i].data, Bytes(r.sections[i].data, r.sections[i].data + r.sections[i].length));
    }
}

// Both RP4 layouts and GST are covered with records, without records and without a block where
// listed. The label becomes part of the test name, so it must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(
    SavedFiles, Kinds,
    ::testing::Values(
        KindCase{"Rp4Records", KIND_RP4_RECORDS, false, [] { return rp4t::record_layout({10, 0, 300}); }, 3, kTwo},
        KindCase{"Rp4NoRecords", KIND_RP4_RECORDS, false, [] { return rp4t::record_layout({}); }, 0, {kTwo[0]}},
        KindCase{"Rp4Trailing", KIND_RP4_TRAILING, false, [] { return rp4t::trailing_layout(5); }, 5, kTwo},
        KindCase{"Rp4BaseOnly", KIND_RP4_TRAILING, false, [] { return rp4t::make_base(0, 0, 0); }, 0, {kTwo[1]}},
        KindCase{"Rp4WithoutBlock", KIND_RP4_TRAILING, false, [] { return rp4t::trailing_layout(2); }, 2, {}},
        KindCase{"Gst", KIND_GST, true, [] { return gst_native(7); }, 7, kTwo},
        KindCase{"GstNoRecordsOneByte", KIND_GST, true, [] { return gst_native(0); }, 0,
                 {{"a", "1", 1, pattern(1, 3)}}},
        KindCase{"GstWithoutBlock", KIND_GST, true, [] { return gst_native(40); }, 40, {}}),
    [](const auto &info) { return std::string(info.param.label); });

/* GST files, saved by the plugin, that fit the RP4 layout as well: nothing
   in the bytes tells which they are. */
struct BothCase {
    const char *label;
    std::function<Bytes()> native;
    std::vector<Section> sections;
    uint32_t rp4_end; /* where the RP4 reading would cut */
};

// The cases are GST saves whose bytes also pass as RP4, with the offset at which that second
// reading would end the native part.
class FitsBoth : public Inspect, public ::testing::WithParamInterface<BothCase> {};

// The same bytes are tried under three names. Without an extension the tool must refuse to choose
// and leave the file alone; with .gst or --kind gst it must read, verify and strip it as GST; and
// with .RP4 the option must still win.
TEST_P(FitsBoth, KindComesFromTheNameOrTheOptionAndNeverFromAGuess) {
    const BothCase &c = GetParam();
    Bytes native = c.native();
    std::string named = dir.file("save.gst"), bare = dir.file("save"), other = dir.file("save.RP4");
    Bytes saved = gst_saved(named, native, c.sections);
    // Makes sure a block was really appended; otherwise the rest would be testing a plain native
    // file.
    ASSERT_GT(saved.size(), native.size());
    write_file(bare, saved);
    Bytes bad = saved;
    bad.back() ^= 1; /* the CRC no longer holds */

    {
        FileReport r;
        examine(bare.c_str(), r);
        EXPECT_EQ(KIND_AMBIGUOUS, r.kind);
        EXPECT_EQ(SOURCE_CONTENT, r.kind_source);
        EXPECT_STREQ("fits both RP4 and GST layouts; give --kind", r.message);
        /* The RP4 reading is a real one: the tool may not pick it. */
        FileReport as_rp4;
        examine(bare.c_str(), as_rp4, CHOICE_RP4);
        EXPECT_TRUE(as_rp4.recognised());
        EXPECT_EQ(c.rp4_end, as_rp4.native_end);
    }
    // The damaged copy must be refused in the same way as the intact one: a failing CRC is no
    // reason to prefer either layout.
    for (const Bytes &bytes : {saved, bad}) {
        write_file(bare, bytes);
        for (std::vector<std::string> args : {std::vector<std::string>{bare}, {"verify", bare}, {"strip", bare}}) {
            Outcome r = run(args);
            EXPECT_EQ(EXIT_UNRECOGNISED, r.code) << args[0];
            // Both streams are joined, so the check holds whichever of them a command uses for the
            // message.
            EXPECT_NE(std::string::npos, (r.out + r.err).find(bare + ": ambiguous: ")) << r.out << r.err;
            EXPECT_NE(std::string::npos, (r.out + r.err).find("fits both RP4 and GST layouts; give --kind"))
                << r.out << r.err;
            // strip in particular must not have cut the file at either of the two possible ends.
            EXPECT_EQ(bytes, read_file(bare));
        }
    }
    for (const std::string &how : {std::string("extension"), std::string("option")}) {
        SCOPED_TRACE(how);
        std::string path = how == "extension" ? named : bare;
        std::vector<std::string> kind = how == "extension" ? std::vector<std::string>{}
                                                           : std::vector<std::string>{"--kind", "gst"};
        auto with = [&](std::vector<std::string> args) {
            // Options go in behind the command word, giving for example "verify --kind gst PATH".
            // For the extension round kind is empty and nothing is inserted.
            args.insert(args.begin() + 1, kind.begin(), kind.end());
            return run(args);
        };
        // Written afresh, because the loop above leaves the damaged bytes in the bare file.
        write_file(path, saved);
        FileReport r;
        examine(path.c_str(), r, how == "option" ? CHOICE_GST : CHOICE_NONE);
        EXPECT_EQ(KIND_GST, r.kind);
        EXPECT_EQ(how == "option" ? SOURCE_OPTION : SOURCE_EXTENSION, r.kind_source);
        EXPECT_EQ(native.size(), r.native_end);
        EXPECT_EQ(c.sections.size(), r.count);
        EXPECT_EQ(EXIT_FINE, with({"verify", path}).code);

        write_file(path, bad);
        Outcome v = with({"verify", path});
        EXPECT_EQ(EXIT_DAMAGED, v.code) << v.out << v.err;
        // Position 0 means that the line about this file is the first thing printed.
        EXPECT_EQ(0u, v.out.find(path + ": damaged: ")) << v.out;
        EXPECT_NE(std::string::npos, v.out.find(rule_words(RULE_CRC))) << v.out;

        // strip cuts at the native end, which does not depend on the CRC, so both the intact and
        // the damaged save come back as the same native bytes. The file is rewritten each time
        // because the previous strip shortened it.
        for (const Bytes &bytes : {saved, bad}) {
            write_file(path, bytes);
            Outcome st = with({"strip", path});
            EXPECT_EQ(EXIT_FINE, st.code) << st.err;
            EXPECT_EQ(native, read_file(path));
        }
    }
    /* --kind wins over the extension. */
    write_file(other, saved);
    FileReport r;
    examine(other.c_str(), r, CHOICE_GST);
    EXPECT_EQ(KIND_GST, r.kind);
    EXPECT_EQ(SOURCE_OPTION, r.kind_source);
}

// In each case rp4_end lies inside the file but is not the GST end. For TenThousandZeroRecords the
// native part is 6312 + 18 * 10000 = 186312 bytes, so a cut at 173908 would lose the last 12404
// bytes of its records.
INSTANTIATE_TEST_SUITE_P(
    GstShapes, FitsBoth,
    ::testing::Values(
        /* 206,408 bytes; the RP4 reading finds "J5RPMETA" at its end. */
        BothCase{"NoRecordsMagicInTheData", [] { return gst_native(0); }, {magic_at_167596()}, 167596},
        BothCase{"ModeWord4CountZero",
                 [] {
                     Bytes b = gst_native(0, 0);
                     // Set after gst_native has filled the area with its pattern, which would
                     // otherwise leave an arbitrary word here.
                     put_u32(b, 4080, 4);
                     return b;
                 },
                 {{"big", "1", 3, pattern(170000, 9)}}, 167596},
        BothCase{"TenThousandZeroRecords",
                 [] {
                     Bytes b = gst_native(10000);
                     // Clears the records only; the 6312 header bytes, with the count of 10000 at
                     // 6308, stay as built.
                     std::fill(b.begin() + 6312, b.end(), 0);
                     return b;
                 },
                 kTwo, 173908}),
    [](const auto &info) { return std::string(info.param.label); });

/* The kind in JSON, and where it came from. */
TEST_F(Inspect, JsonNamesTheKindAndWhereItCameFrom) {
    // The mixed case of "GsT" shows that the extension is matched without regard to case. The
    // other two names have no extension, so their kind has to come from the content.
    std::string gst = dir.file("a.GsT"), bare = dir.file("a"), small = dir.file("small");
    gst_saved(gst, gst_native(0), {magic_at_167596()});
    write_file(bare, read_file(gst));
    // This one fits GST alone, so the content settles it, unlike the bytes in the bare file.
    write_file(small, gst_native(2));
    Outcome r = run({"--json", gst, bare, small});
    // One ambiguous file among three sets the exit code for the whole run, while the other two are
    // still reported.
    EXPECT_EQ(EXIT_UNRECOGNISED, r.code);
    EXPECT_NE(std::string::npos, r.out.find("\"kind\": \"gst\", \"kind_source\": \"extension\""));
    EXPECT_NE(std::string::npos, r.out.find("\"kind\": \"ambiguous\", \"kind_source\": \"content\", \"reason\": "
                                            "\"fits both RP4 and GST layouts; give --kind\""));
    EXPECT_NE(std::string::npos, r.out.find("\"kind\": \"gst\", \"kind_source\": \"content\""));
    r = run({"--json", "--kind", "GST", bare});
    EXPECT_EQ(EXIT_FINE, r.code);
    EXPECT_NE(std::string::npos, r.out.find("\"kind\": \"gst\", \"kind_source\": \"option\""));
    // An unknown kind and a --kind with no value behind it are both usage errors.
    EXPECT_EQ(EXIT_USAGE, run({"--kind", "rp5", bare}).code);
    EXPECT_EQ(EXIT_USAGE, run({bare, "--kind"}).code);
}

TEST_F(Inspect, LargestBlockIsReadWhole) {
    // The block is filled exactly to 1 MiB: 24 bytes of block header, 72 of section header and
    // 1048480 of data. One byte more would exceed the limit that the SizeFieldOver1MiB case tests.
    std::vector<Section> big = {{"big", "1", 9, pattern(0x100000 - 24 - 72, 4)}};
    std::string path = dir.file("big.rp4");
    rp4_saved(path, rp4t::trailing_layout(1), big);
    FileReport r;
    examine(path.c_str(), r);
    EXPECT_EQ(0x100000u, r.block_size);
    ASSERT_EQ(1u, r.count);
    EXPECT_EQ(big[0].data, Bytes(r.sections[0].data, r.sections[0].data + r.sections[0].length));
}

/* ---- files that are neither ---- */

struct Foreign {
    const char *label;
    std::function<Bytes()> bytes;
    const char *reason; /* part of the reason given */
};

class NotRecognised : public Inspect, public ::testing::WithParamInterface<Foreign> {};

// The name "x" has no extension, so the reason has to come from the content alone.
TEST_P(NotRecognised, SaysWhy) {
    std::string path = dir.file("x");
    write_file(path, GetParam().bytes());
    FileReport r;
    examine(path.c_str(), r);
    EXPECT_EQ(KIND_UNRECOGNISED, r.kind);
    EXPECT_NE(nullptr, strstr(r.message, GetParam().reason)) << r.message;
    EXPECT_FALSE(r.has_block);
}

// Takes b by value, so calls can be nested to change several words of one temporary file image.
Bytes with_word(Bytes b, size_t at, uint32_t v) {
    put_u32(b, at, v);
    return b;
}

// Several cases sit one step past a limit: 6311 bytes for a 6312-byte header, 14401 records where
// 14400 are allowed, and 6365 bytes where three records need 6366. The 14401 case has no record
// bytes at all, yet the count is the reason given, so the count's range is checked before the room
// for the records.
INSTANTIATE_TEST_SUITE_P(
    Files, NotRecognised,
    ::testing::Values(
        Foreign{"Empty", [] { return Bytes{}; }, "only 0 bytes"},
        Foreign{"OtherHeaderWord", [] { return with_word(gst_native(2), 0, 6307); }, "header word is 6307"},
        Foreign{"ShorterThanGstHeader", [] { return prefix(gst_native(0), 6311); }, "shorter than a GST header"},
        Foreign{"GstCountTooHigh", [] { return with_word(gst_native(0), 6308, 14401); }, "14401 exceeds 14400"},
        Foreign{"GstRecordsCut", [] { return prefix(gst_native(3), 6312 + 18 * 3 - 1); }, "ends inside its 3"},
        /* 113 records: the RP4 walk refuses it, and the word at 6308 is no
           GST record count either. */
        Foreign{"Rp4TooManyRecords",
                [] { return with_word(with_word(rp4t::make_base(4, 113, 0), 6308, 20000), 4416, 113); },
                "not a well-formed RP4 layout; GST record count 20000"}),
    [](const auto &info) { return std::string(info.param.label); });

/* ---- bytes behind the native end ---- */

TEST_F(Inspect, BytesThatAreNoBlockAreTrailingData) {
    // A tail counts as a torn magic only if all of it is a prefix of the magic. Seven times 'J'
    // begins correctly but differs at the second byte, so it is foreign data.
    struct {
        const char *name;
        Bytes native, behind;
    } cases[] = {
        {"t.rp4", rp4t::trailing_layout(1), Bytes(7, 'J')},
        /* Two bits off the magic: no block. */
        {"t.rp4", rp4t::trailing_layout(1), Bytes{'J', '5', 'R', 'P', 'M', 'E', 't', 'a', 0}},
        /* A prefix of it that the file does not end in. */
        {"t.rp4", rp4t::trailing_layout(1), Bytes{'J', '5', 'R', 'P', 0}},
        {"t.gst", gst_native(2), Bytes(100, 0)},
    };
    for (auto &c : cases) {
        std::string path = dir.file(c.name);
        write_file(path, rp4t::concat(c.native, c.behind));
        FileReport r;
        examine(path.c_str(), r);
        EXPECT_TRUE(r.recognised());
        EXPECT_EQ(c.native.size(), r.native_end);
        EXPECT_FALSE(r.has_block);
        // The whole tail is reported as trailing, including the bytes that resemble the magic.
        EXPECT_EQ(c.behind.size(), r.trailing);
    }
}

/* A save cut inside the magic (a crash or a sync cut while the block was
   written) and a magic with one bit flipped are trailmark's block,
   damaged: verify says so and strip removes it, for both kinds. */
TEST_F(Inspect, ATornOrFlippedMagicIsADamagedBlockThatStripRemoves) {
    struct {
        std::string label;
        const char *name;
        // Room for 18 cases: seven torn lengths for each of the two kinds, then two flipped bits
        // for each. The array has to grow with the cases, since n is not checked against its size.
        Bytes native, behind;
    } cases[7 * 2 + 2 * 2];
    size_t n = 0;
    Bytes block = rp4t::block_of(kTwo);
    // The magic is 8 bytes long, so lengths 1 to 7 are all the ways to cut inside it.
    for (size_t torn = 1; torn <= 7; ++torn) {
        cases[n++] = {"RP4 torn " + std::to_string(torn), "t.rp4", rp4t::trailing_layout(2), prefix(block, torn)};
        cases[n++] = {"GST torn " + std::to_string(torn), "t.gst", gst_native(2), prefix(block, torn)};
    }
    Bytes flipped = block;
    // Turns the 'E' (0x45) of "J5RPMETA" into 'A' (0x41), a single bit.
    flipped[5] ^= 0x04;
    cases[n++] = {"RP4 flipped", "t.rp4", rp4t::trailing_layout(2), flipped};
    cases[n++] = {"GST flipped", "t.gst", gst_native(2), flipped};
    Bytes flipped_first = block;
    // Changes the very first byte, 'J' from 0x4A to 0xCA, so the tool cannot rely on the first
    // letter to notice a block.
    flipped_first[0] ^= 0x80;
    cases[n++] = {"RP4 first bit", "t.rp4", rp4t::record_layout({3}), flipped_first};
    cases[n++] = {"GST first bit", "t.gst", gst_native(0), flipped_first};
    for (auto &c : cases) {
        SCOPED_TRACE(c.label);
        std::string path = dir.file(c.name);
        write_file(path, rp4t::concat(c.native, c.behind));
        FileReport r;
        examine(path.c_str(), r);
        EXPECT_TRUE(r.has_block);
        // Every tail shorter than the magic was made by tearing; the longer ones are whole blocks
        // with one bit flipped.
        EXPECT_EQ(c.behind.size() < 8 ? MAGIC_TORN : MAGIC_FLIPPED, r.magic);
        EXPECT_TRUE(r.damaged());
        // No section is reported, even in the flipped cases where everything behind the magic is
        // intact.
        EXPECT_EQ(0u, r.count);
        Outcome v = run({"verify", path});
        EXPECT_EQ(EXIT_DAMAGED, v.code) << v.out << v.err;
        EXPECT_NE(std::string::npos, v.out.find(": damaged: ")) << v.out;
        Outcome s = run({"strip", path});
        EXPECT_EQ(EXIT_FINE, s.code) << s.err;
        EXPECT_EQ(c.native, read_file(path));
        // strip keeps the file as it was before the cut beside it, under the added suffix .bak.
        EXPECT_EQ(rp4t::concat(c.native, c.behind), read_file(path + ".bak"));
        // The cases share two file names, so both the file and its backup are removed before the
        // next case.
        std::remove(path.c_str());
        std::remove((path + ".bak").c_str());
    }
}

TEST_F(Inspect, BytesBehindAnRp4BlockAreTrailingAndTheBlockStaysValid) {
    std::string path = dir.file("r.rp4");
    Bytes saved = rp4_saved(path, rp4t::trailing_layout(1), kTwo);
    // RP4 only: a GST block must reach exactly to the end of the file, and there an added byte is
    // damage, as GstByteAppended shows.
    write_file(path, rp4t::concat(saved, Bytes(10, 0xEE)));
    FileReport r;
    examine(path.c_str(), r);
    EXPECT_EQ(RULE_NONE, r.damage.rule);
    EXPECT_EQ(2u, r.count);
    EXPECT_EQ(10u, r.trailing);
}

/* ---- damaged blocks: the first check that fails, in words ---- */

struct Damage {
    const char *label;
    bool gst;
    // Gets the whole file and the offset of its block, so a case can change the native part, the
    // block or the file's length.
    std::function<void(Bytes &file, size_t block_at)> harm;
    BlockRule rule;
    // Counted from 1; 0 means that the failure concerns the block as a whole.
    uint32_t section;
};

/* Rewrites the block's CRC after a change, so a later check is reached. */
void fix_crc(Bytes &f, size_t at) {
    // The CRC covers the bytes from offset 24 to the end given by the size word at offset 12. That
    // word must therefore be right, and at least 24, before this is called.
    put_u32(f, at + 20, rp4t::zlib_crc(f.data() + at + 24, get_u32(f, at + 12) - 24));
}

class Damaged : public Inspect, public ::testing::WithParamInterface<Damage> {};

// Starts from a file the plugin saved, applies one change and expects the check that this change
// trips first, along with the section it names.
TEST_P(Damaged, NamesTheFirstFailingCheck) {
    const Damage &c = GetParam();
    std::string path = dir.file(c.gst ? "d.gst" : "d.rp4");
    Bytes native = c.gst ? gst_native(4) : rp4t::record_layout({20, 30});
    Bytes f = c.gst ? gst_saved(path, native, kTwo) : rp4_saved(path, native, kTwo);
    // The block starts where the native part ends, so the native size is its offset.
    c.harm(f, native.size());
    write_file(path, f);

    FileReport r;
    examine(path.c_str(), r);
    EXPECT_TRUE(r.has_block);
    EXPECT_TRUE(r.damaged());
    EXPECT_EQ(c.rule, r.damage.rule) << rule_id(r.damage.rule) << ": " << r.damage.detail;
    EXPECT_EQ(c.section, r.damage.section);
    // A failing block yields no sections. RULE_GST_WORD is left out of this check because its case
    // changes a word of the native part, at 4416, and leaves the block itself as saved.
    if (c.rule != RULE_GST_WORD) EXPECT_EQ(0u, r.count);
}

// Comes to 160: the block header, the header of "notes" and its 64 data bytes.
const size_t kSecond = 24 + 72 + 64; /* offset of the second section in the block */

// The same harm can trip different rules in the two formats: a block cut by one byte runs past the
// end in RP4, but contradicts its size field in GST. Changes to the header words at 8, 12 and 16
// need no fix_crc, because the CRC starts at 24; changes to a section do, or RULE_CRC would be
// reported instead.
INSTANTIATE_TEST_SUITE_P(
    Blocks, Damaged,
    ::testing::Values(
        Damage{"DataByteChanged", false, [](Bytes &f, size_t) { f.back() ^= 1; }, RULE_CRC, 0},
        Damage{"GstDataByteChanged", true, [](Bytes &f, size_t) { f.back() ^= 1; }, RULE_CRC, 0},
        Damage{"Rp4BlockCutByOne", false, [](Bytes &f, size_t) { f.pop_back(); }, RULE_PAST_END, 0},
        Damage{"GstBlockCutByOne", true, [](Bytes &f, size_t) { f.pop_back(); }, RULE_SIZE_FIELD, 0},
        Damage{"GstByteAppended", true, [](Bytes &f, size_t) { f.push_back(0); }, RULE_SIZE_FIELD, 0},
        Damage{"Rp4HeaderCut", false, [](Bytes &f, size_t at) { f.resize(at + 20); }, RULE_HEADER_CUT, 0},
        Damage{"GstHeaderCut", true, [](Bytes &f, size_t at) { f.resize(at + 20); }, RULE_SIZE_RANGE, 0},
        Damage{"FormatVersion2", false, [](Bytes &f, size_t at) { put_u32(f, at + 8, 2); }, RULE_VERSION, 0},
        Damage{"SizeField23", false, [](Bytes &f, size_t at) { put_u32(f, at + 12, 23); }, RULE_SIZE_RANGE, 0},
        Damage{"SizeFieldOver1MiB", false, [](Bytes &f, size_t at) { put_u32(f, at + 12, 0x100001); },
               RULE_SIZE_RANGE, 0},
        Damage{"Count0", false, [](Bytes &f, size_t at) { put_u32(f, at + 16, 0); }, RULE_COUNT, 0},
        Damage{"Count33", true, [](Bytes &f, size_t at) { put_u32(f, at + 16, 33); }, RULE_COUNT, 0},
        Damage{"CountOneMore", false, [](Bytes &f, size_t at) { put_u32(f, at + 16, 3); }, RULE_SECTION_ROOM, 3},
        Damage{"UpperCaseName",
               false,
               [](Bytes &f, size_t at) {
                   // Replaces the first letter of "ghost.lap-times"; the name stands at the start
                   // of the section header.
                   f[at + kSecond] = 'G';
                   fix_crc(f, at);
               },
               RULE_NAME_CHARS, 2},
        Damage{"DuplicateName",
               true,
               [](Bytes &f, size_t at) {
                   // Clears the 32-byte name field first, or the end of the longer old name would
                   // remain behind "notes".
                   std::memset(&f[at + kSecond], 0, 32);
                   std::memcpy(&f[at + kSecond], "notes", 5);
                   fix_crc(f, at);
               },
               RULE_DUPLICATE, 2},
        Damage{"FourPartVersion",
               false,
               [](Bytes &f, size_t at) {
                   // The version text starts 32 bytes into the section header. Copying 8 bytes
                   // includes the terminating zero.
                   std::memcpy(&f[at + kSecond + 32], "2.3.4.5", 8);
                   fix_crc(f, at);
               },
               RULE_VERSION_PARSE, 2},
        Damage{"FormatZero",
               false,
               [](Bytes &f, size_t at) {
                   // The format word lies 64 bytes into the first section's header, hence section
                   // 1 in the expected result.
                   put_u32(f, at + 24 + 64, 0);
                   fix_crc(f, at);
               },
               RULE_FORMAT_ZERO, 1},
        Damage{"GstWordOver16", true, [](Bytes &f, size_t) { put_u32(f, 4416, 17); }, RULE_GST_WORD, 0}),
    [](const auto &info) { return std::string(info.param.label); });

/* The tool's walk and the plugin's parser agree on every block: valid
   blocks, and blocks changed at random with or without a fresh CRC. */
TEST(DiagnoseBlock, AgreesWithTheParserOnDamagedBlocks) {
    // A fixed seed gives the same sequence on each run, so the round number in a failure message
    // is enough to find the block again.
    std::mt19937 rng(12345);
    // An ordinary block, one with a single data byte, and one with the largest 32-bit values as
    // version part and format.
    const std::vector<Bytes> bases = {
        block_of(kTwo),
        block_of({{"a", "1", 1, pattern(1, 5)}}),
        block_of({{"x_y-z.0", "4294967295.0.1", 0xFFFFFFFF, pattern(3, 6)}, {"b", "7", 2, pattern(200, 7)}}),
    };
    int rejected = 0;
    std::set<int> rules;
    for (int round = 0; round < 6000; ++round) {
        // A copy, so the changes of one round do not carry over into the next.
        Bytes b = bases[round % bases.size()];
        int changes = 1 + (int)(rng() % 3);
        for (int i = 0; i < changes; ++i) {
            size_t at = rng() % b.size();
            switch (rng() % 4) {
            case 0: b[at] = (uint8_t)rng(); break;
            case 1: b[at] = 0; break;
            // Cuts the block at the chosen offset but keeps at least one byte, since the next
            // change takes a remainder by b.size().
            case 2: b.resize(at > 0 ? at : 1); break;
            default: put_u32(b, (at / 4) * 4 < b.size() - 4 ? (at / 4) * 4 : 0, (uint32_t)(rng() % 80)); break;
            }
        }
        // Even rounds get a matching size and CRC, so their changes can reach the checks behind
        // the CRC. As there are three bases, each is tried both with and without this repair.
        if (round % 2 == 0 && b.size() >= 24) {
            // The size goes first, because fix_crc reads it to find the end of the range.
            put_u32(b, 12, (uint32_t)b.size());
            fix_crc(b, 0);
        }
        parsed_section out[SECTION_SLOTS];
        uint32_t parsed = parse_block(b.data(), (uint32_t)b.size(), out);
        Diagnosis d = diagnose_block(b.data(), (uint32_t)b.size());
        // Compares only acceptance: parse_block returns 0 for a refused block, and diagnose_block
        // must then name some rule.
        ASSERT_EQ(parsed != 0, d.rule == RULE_NONE) << "round " << round << ": " << rule_id(d.rule);
        if (parsed == 0) ++rejected, rules.insert(d.rule);
    }
    // Without these two minimums the loop could pass with nearly all blocks valid, or all refused
    // by the same few checks.
    EXPECT_GT(rejected, 1000);
    EXPECT_GE(rules.size(), 10u); /* the changes reach far into the walk */
}

// A set drops duplicates, so its size equals the number of rules only if no two rules share an id
// or a wording. Storing std::string compares the text itself.
TEST(DiagnoseBlock, EveryRuleHasItsOwnIdAndWords) {
    std::set<std::string> ids, words;
    for (int i = 0; i < RULE_COUNT_OF_RULES; ++i) {
        ids.insert(rule_id((BlockRule)i));
        words.insert(rule_words((BlockRule)i));
    }
    EXPECT_EQ((size_t)RULE_COUNT_OF_RULES, ids.size());
    EXPECT_EQ((size_t)RULE_COUNT_OF_RULES, words.size());
}

}  // namespace
