/*
 * Tests the trailmark-inspect tool on save files made in a temporary directory. Native RP4 or GST
 * bytes are built, sections are attached through the saving helpers, and the result is read with
 * examine() or through a whole command line. Later tests damage the block, name the file
 * misleadingly, change it while strip runs, or make platform calls fail one at a time, then
 * compare exit code, output, file contents and directory listing. Fault settings and the platform
 * observer are shared by the whole process, so tests must put them back.
 */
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
#include "tests/tools/inspect_files.h"
#include "tests/tools/inspect_run.h"
#include "tools/inspect/inspect.h"

using namespace inspect_files;
using rp4t::block_of;
using rp4t::pattern;

namespace {

// The block these two make is 24 + (72 + 64) + (72 + 1000) = 1232 bytes. Offsets used below, such
// as kSecond, count on the first section holding 64 bytes.
const std::vector<Section> kTwo = {{"notes", "1.0", 1, pattern(64, 1)},
                                   {"ghost.lap-times", "2.3.4", 7, pattern(1000, 2)}};

// Copies the first n bytes; n must not exceed b.size(), since the end iterator is not checked.
Bytes prefix(const Bytes &b, size_t n) { return Bytes(b.begin(), b.begin() + (long)n); }

// Gives each test a directory of its own, so listings can be compared exactly and a leftover
// temporary file shows up as an extra name.
class Inspect : public ::testing::Test {
protected:
    TempDir dir;
    // Armed faults are global, so a test that returns early from a failed ASSERT would otherwise
    // pass its faults on to the next one.
    void TearDown() override { k32_reset_faults(); }
};

/* ---- what the tool reads from files the plugin saved ---- */

struct KindCase {
    const char *label;
    // The layout examine() should report. RP4 has two, a record layout and a trailing layout, and
    // records counts the entries of whichever applies.
    FileKind kind;
    bool gst;
    // A function rather than bytes, so the native part is built when the test runs.
    std::function<Bytes()> native;
    uint32_t records;
    std::vector<Section> sections;
};

class Kinds : public Inspect, public ::testing::WithParamInterface<KindCase> {};

// Saves the case's sections behind its native part, then checks that examine() finds the same cut
// point, block and sections again. The file name carries the extension, so the kind's source must
// be the extension here.
TEST_P(Kinds, ReportsLayoutNativeSizeAndEverySectionAsWritten) {
    const KindCase &c = GetParam();
    Bytes native = c.native();
    std::string path = dir.file(c.gst ? "f.gst" : "f.rp4");
    Bytes saved = c.gst ? gst_saved(path, native, c.sections) : rp4_saved(path, native, c.sections);
    // With no sections nothing at all may be appended, not even an empty block. Otherwise the file
    // must grow by exactly the size of the expected block, 1232 bytes for kTwo.
    ASSERT_EQ(native.size() + (c.sections.empty() ? 0 : block_of(c.sections).size()), saved.size());

    FileReport r;
    examine(path.c_str(), r);
    EXPECT_EQ(c.kind, r.kind) << r.message;
    EXPECT_EQ(SOURCE_EXTENSION, r.kind_source);
    EXPECT_EQ(saved.size(), r.size);
    EXPECT_EQ(native.size(), r.native_end);
    EXPECT_EQ(c.records, r.records);
    EXPECT_EQ(0u, r.trailing);
    EXPECT_EQ(!c.sections.empty(), r.has_block);
    // Without a block the CRC and section fields have nothing to be compared with.
    if (c.sections.empty()) return;
    Bytes block = block_of(c.sections);
    EXPECT_EQ(block.size(), r.block_size);
    EXPECT_EQ(CRC_OK, r.crc);
    // Offset 20 of the block header holds the stored CRC; the CRC the tool works out itself must
    // equal it.
    EXPECT_EQ(get_u32(block, 20), r.crc_computed);
    EXPECT_EQ(RULE_NONE, r.damage.rule);
    ASSERT_EQ(c.sections.size(), r.count);
    for (size_t i = 0; i < c.sections.size(); ++i) {
        EXPECT_EQ(c.sections[i].name, r.sections[i].name);
        EXPECT_EQ(c.sections[i].version, r.sections[i].version);
        EXPECT_EQ(c.sections[i].format, r.sections[i].format);
        EXPECT_EQ(c.sections[i].data, Bytes(r.sections[i].data, r.sections[i].data + r.sections[i].length));
    }
}

// The edges covered are a zero-length RP4 record, an empty record list, a base with nothing behind
// it, a one-byte section, and files without a block.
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

/* A 200,000-byte section that, saved behind a GST native part of 6312
   bytes, puts "J5RPMETA" at file offset 167596: where the RP4 reading of
   the same bytes (trailing word 0 at 6308) finds its native end. */
Section magic_at_167596() {
    Bytes data = pattern(200000, 8);
    // The section data starts at 6312 + 24 + 72 = 6408 in the file, so index 161188 of data lands
    // on file offset 167596. With another native size or an earlier section the magic would miss
    // that spot and the case would lose its point.
    std::memcpy(&data[167596 - 6312 - 24 - 72], "J5RPMETA", 8);
    return {"big", "1", 3, data};
}

/* GST files, saved by the plugin, that fit the RP4 layout as well: nothing
   in the bytes tells which they are. */
struct BothCase {
    const char *label;
    std::function<Bytes()> native;
    std::vector<Section> sections;
    uint32_t rp4_end; /* where the RP4 reading would cut */
};

class FitsBoth : public Inspect, public ::testing::WithParamInterface<BothCase> {};

// Checks the same bytes under a bare name, a .gst name, and a bare name with --kind gst. Without a
// name or an option to settle it, each command must refuse and leave the file as it was; with
// either one, the GST reading is used throughout.
TEST_P(FitsBoth, KindComesFromTheNameOrTheOptionAndNeverFromAGuess) {
    const BothCase &c = GetParam();
    Bytes native = c.native();
    // The bare name has no extension, so only the content is left to judge by. The upper-case RP4
    // extension is deliberately the wrong one, for the check at the end that --kind wins.
    std::string named = dir.file("save.gst"), bare = dir.file("save"), other = dir.file("save.RP4");
    Bytes saved = gst_saved(named, native, c.sections);
    ASSERT_GT(saved.size(), native.size());
    write_file(bare, saved);
    Bytes bad = saved;
    // The last byte belongs to the last section's data, so the layout and all size fields stay as
    // they were and only the checksum fails.
    bad.back() ^= 1; /* the CRC no longer holds */

    {
        FileReport r;
        examine(bare.c_str(), r);
        EXPECT_EQ(KIND_AMBIGUOUS, r.kind);
        EXPECT_EQ(SOURCE_CONTENT, r.kind_source);
        EXPECT_STREQ("fits both RP4 and GST layouts; give --kind", r.message);
        /* The RP4 reading is a real one: the tool may not pick it. */
        FileReport as_rp4;
        // Forcing RP4 shows what a wrong guess would cost: the file is recognised and its native
        // end is put at rp4_end, far from the GST one. A strip there would cut in the wrong place.
        examine(bare.c_str(), as_rp4, CHOICE_RP4);
        EXPECT_TRUE(as_rp4.recognised());
        EXPECT_EQ(c.rp4_end, as_rp4.native_end);
    }
    // A failed CRC must not be taken as a hint about the kind, so the damaged copy has to be just
    // as ambiguous as the intact one.
    for (const Bytes &bytes : {saved, bad}) {
        write_file(bare, bytes);
        for (std::vector<std::string> args : {std::vector<std::string>{bare}, {"verify", bare}, {"strip", bare}}) {
            Outcome r = run(args);
            EXPECT_EQ(EXIT_UNRECOGNISED, r.code) << args[0];
            // Output and error text are searched together because inspect and verify report a file
            // they cannot place on standard output, while strip writes an error line.
            EXPECT_NE(std::string::npos, (r.out + r.err).find(bare + ": ambiguous: ")) << r.out << r.err;
            EXPECT_NE(std::string::npos, (r.out + r.err).find("fits both RP4 and GST layouts; give --kind"))
                << r.out << r.err;
            EXPECT_EQ(bytes, read_file(bare));
        }
    }
    for (const std::string &how : {std::string("extension"), std::string("option")}) {
        SCOPED_TRACE(how);
        std::string path = how == "extension" ? named : bare;
        std::vector<std::string> kind = how == "extension" ? std::vector<std::string>{}
                                                           : std::vector<std::string>{"--kind", "gst"};
        auto with = [&](std::vector<std::string> args) {
            // The option goes in behind the command word, giving for example verify --kind gst
            // path. The argument list must therefore not be empty.
            args.insert(args.begin() + 1, kind.begin(), kind.end());
            return run(args);
        };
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
        EXPECT_EQ(0u, v.out.find(path + ": damaged: ")) << v.out;
        EXPECT_NE(std::string::npos, v.out.find(rule_words(RULE_CRC))) << v.out;

        // Strip has to work on the damaged copy too, since cutting needs only the native end and
        // not a valid checksum. The second pass also runs with the backup of the first still in
        // the directory.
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
    // The name says RP4 and the bytes would fit it, so only the option can produce GST here.
    examine(other.c_str(), r, CHOICE_GST);
    EXPECT_EQ(KIND_GST, r.kind);
    EXPECT_EQ(SOURCE_OPTION, r.kind_source);
}

INSTANTIATE_TEST_SUITE_P(
    GstShapes, FitsBoth,
    ::testing::Values(
        /* 206,408 bytes; the RP4 reading finds "J5RPMETA" at its end. */
        BothCase{"NoRecordsMagicInTheData", [] { return gst_native(0); }, {magic_at_167596()}, 167596},
        BothCase{"ModeWord4CountZero",
                 [] {
                     // The file is 6312 + 24 + 72 + 170000 = 176408 bytes, long enough for the
                     // 167596-byte RP4 base. The RP4 end falls in ordinary section data with no
                     // magic planted there, so the two readings must clash even when only one of
                     // them meets a block.
                     Bytes b = gst_native(0, 0);
                     put_u32(b, 4080, 4);
                     return b;
                 },
                 {{"big", "1", 3, pattern(170000, 9)}}, 167596},
        BothCase{"TenThousandZeroRecords",
                 [] {
                     // The records fill 6312 to 186312 with zeros, which the RP4 reading accepts
                     // as well. It stops at 173908, in the middle of them, while the real block
                     // starts at 186312.
                     Bytes b = gst_native(10000);
                     std::fill(b.begin() + 6312, b.end(), 0);
                     return b;
                 },
                 kTwo, 173908}),
    [](const auto &info) { return std::string(info.param.label); });

/* The kind in JSON, and where it came from. */
TEST_F(Inspect, JsonNamesTheKindAndWhereItCameFrom) {
    // The mixed-case extension must still count as GST. The small file is 6312 + 2 * 18 = 6348
    // bytes, too short for an RP4 base, so its content alone settles the kind.
    std::string gst = dir.file("a.GsT"), bare = dir.file("a"), small = dir.file("small");
    gst_saved(gst, gst_native(0), {magic_at_167596()});
    write_file(bare, read_file(gst));
    write_file(small, gst_native(2));
    Outcome r = run({"--json", gst, bare, small});
    // One ambiguous file is enough to set the exit code, although the other two are recognised.
    EXPECT_EQ(EXIT_UNRECOGNISED, r.code);
    EXPECT_NE(std::string::npos, r.out.find("\"kind\": \"gst\", \"kind_source\": \"extension\""));
    EXPECT_NE(std::string::npos, r.out.find("\"kind\": \"ambiguous\", \"kind_source\": \"content\", \"reason\": "
                                            "\"fits both RP4 and GST layouts; give --kind\""));
    EXPECT_NE(std::string::npos, r.out.find("\"kind\": \"gst\", \"kind_source\": \"content\""));
    r = run({"--json", "--kind", "GST", bare});
    EXPECT_EQ(EXIT_FINE, r.code);
    EXPECT_NE(std::string::npos, r.out.find("\"kind\": \"gst\", \"kind_source\": \"option\""));
    // An unknown kind and a --kind with no value behind it are both mistakes in the command line,
    // not findings about the file.
    EXPECT_EQ(EXIT_USAGE, run({"--kind", "rp5", bare}).code);
    EXPECT_EQ(EXIT_USAGE, run({bare, "--kind"}).code);
}

TEST_F(Inspect, LargestBlockIsReadWhole) {
    // 0x100000 - 24 - 72 = 1048480 data bytes bring the block to exactly 1 MiB, the largest size
    // allowed; a limit tested with "less than" would reject it.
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

// The reason is compared as a part of the message, so the wording around it may change while the
// numbers that explain the refusal must stay.
TEST_P(NotRecognised, SaysWhy) {
    std::string path = dir.file("x");
    write_file(path, GetParam().bytes());
    FileReport r;
    examine(path.c_str(), r);
    EXPECT_EQ(KIND_UNRECOGNISED, r.kind);
    EXPECT_NE(nullptr, strstr(r.message, GetParam().reason)) << r.message;
    EXPECT_FALSE(r.has_block);
}

// Takes the bytes by value, so the caller's copy is untouched and calls can be nested to change
// several words. The four bytes at the offset must lie within the data.
Bytes with_word(Bytes b, size_t at, uint32_t v) {
    put_u32(b, at, v);
    return b;
}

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
    // Near misses of the 8-byte magic: too few bytes to hold it, eight bytes with a wrong last
    // letter, and plain zeros. All must count as trailing data of that length, not as a damaged
    // block, because the tool may blame a block only where the magic is present.
    struct {
        const char *name;
        Bytes native, behind;
    } cases[] = {
        {"t.rp4", rp4t::trailing_layout(1), Bytes(7, 'J')},
        {"t.rp4", rp4t::trailing_layout(1), Bytes{'J', '5', 'R', 'P', 'M', 'E', 'T', 'a', 0}},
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
        EXPECT_EQ(c.behind.size(), r.trailing);
    }
}

TEST_F(Inspect, BytesBehindAnRp4BlockAreTrailingAndTheBlockStaysValid) {
    std::string path = dir.file("r.rp4");
    Bytes saved = rp4_saved(path, rp4t::trailing_layout(1), kTwo);
    // An RP4 block may have bytes behind it, so its size field and not the end of the file says
    // where it stops. The ten extra bytes are counted apart and leave the CRC valid.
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
    // Gets the whole file and the offset where its block starts, so it can change the block or the
    // native part.
    std::function<void(Bytes &file, size_t block_at)> harm;
    BlockRule rule;
    // Counted from 1; 0 means the finding is about the block as a whole or the native part.
    uint32_t section;
};

/* Rewrites the block's CRC after a change, so a later check is reached. */
void fix_crc(Bytes &f, size_t at) {
    // The CRC covers everything behind the 24-byte header, and its length comes from the size
    // field at offset 12. That field must already be right and lie within the buffer, or the sum
    // would run over the wrong bytes.
    put_u32(f, at + 20, rp4t::zlib_crc(f.data() + at + 24, get_u32(f, at + 12) - 24));
}

class Damaged : public Inspect, public ::testing::WithParamInterface<Damage> {};

// Saves a valid file, harms it in one way and expects the rule and section of the first check to
// fail. The order of the checks is part of what is tested: a case that leaves the old CRC in place
// and still expects another block rule shows that this rule is checked before the CRC.
TEST_P(Damaged, NamesTheFirstFailingCheck) {
    const Damage &c = GetParam();
    std::string path = dir.file(c.gst ? "d.gst" : "d.rp4");
    Bytes native = c.gst ? gst_native(4) : rp4t::record_layout({20, 30});
    Bytes f = c.gst ? gst_saved(path, native, kTwo) : rp4_saved(path, native, kTwo);
    c.harm(f, native.size());
    write_file(path, f);

    FileReport r;
    examine(path.c_str(), r);
    EXPECT_TRUE(r.has_block);
    EXPECT_TRUE(r.damaged());
    EXPECT_EQ(c.rule, r.damage.rule) << rule_id(r.damage.rule) << ": " << r.damage.detail;
    EXPECT_EQ(c.section, r.damage.section);
    // No sections may be offered from a block that failed. The GST word is the exception: it lies
    // in the native part, so the block itself can still be sound and its count is not checked.
    if (c.rule != RULE_GST_WORD) EXPECT_EQ(0u, r.count);
}

// Comes to 160: the block header, the first section's header and its 64 data bytes. Within a
// section header the name is at 0, the version at 32 and the format at 64.
const size_t kSecond = 24 + 72 + 64; /* offset of the second section in the block */

// The same harm can break different rules for the two kinds. A GST block must end exactly at the
// end of the file, so one byte more or less contradicts its size field, while an RP4 block only
// has to fit. With 20 bytes left, RP4 reports a cut header; for GST the remaining length is itself
// below the 24-byte minimum.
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
                   // Turns "ghost.lap-times" into "Ghost.lap-times". Without the new CRC the
                   // checksum rule would fail first and hide the name rule.
                   f[at + kSecond] = 'G';
                   fix_crc(f, at);
               },
               RULE_NAME_CHARS, 2},
        Damage{"DuplicateName",
               true,
               [](Bytes &f, size_t at) {
                   // The 32-byte name field is cleared first, because leftover letters of the
                   // longer old name would follow "notes" and the two names would not be equal.
                   std::memset(&f[at + kSecond], 0, 32);
                   std::memcpy(&f[at + kSecond], "notes", 5);
                   fix_crc(f, at);
               },
               RULE_DUPLICATE, 2},
        Damage{"FourPartVersion",
               false,
               [](Bytes &f, size_t at) {
                   // Eight bytes are copied so that the terminating zero goes along. Three numeric
                   // parts are accepted, as in "2.3.4"; the fourth makes the version invalid.
                   std::memcpy(&f[at + kSecond + 32], "2.3.4.5", 8);
                   fix_crc(f, at);
               },
               RULE_VERSION_PARSE, 2},
        Damage{"FormatZero",
               false,
               [](Bytes &f, size_t at) {
                   put_u32(f, at + 24 + 64, 0);
                   fix_crc(f, at);
               },
               RULE_FORMAT_ZERO, 1},
        Damage{"GstWordOver16", true, [](Bytes &f, size_t) { put_u32(f, 4416, 17); }, RULE_GST_WORD, 0}),
    [](const auto &info) { return std::string(info.param.label); });

/* The tool's walk and the plugin's parser agree on every block: valid
   blocks, and blocks changed at random with or without a fresh CRC. */
TEST(DiagnoseBlock, AgreesWithTheParserOnDamagedBlocks) {
    // A fixed seed repeats the same blocks on each run, so the round number in a failure message
    // is enough to find the case again.
    std::mt19937 rng(12345);
    // Besides the usual block these hold a smallest section of one byte and values at the limits:
    // a version part of 4294967295, the highest format number, and a name using the underscore,
    // hyphen, dot and digit.
    const std::vector<Bytes> bases = {
        block_of(kTwo),
        block_of({{"a", "1", 1, pattern(1, 5)}}),
        block_of({{"x_y-z.0", "4294967295.0.1", 0xFFFFFFFF, pattern(3, 6)}, {"b", "7", 2, pattern(200, 7)}}),
    };
    int rejected = 0;
    std::set<int> rules;
    for (int round = 0; round < 6000; ++round) {
        Bytes b = bases[round % bases.size()];
        int changes = 1 + (int)(rng() % 3);
        for (int i = 0; i < changes; ++i) {
            size_t at = rng() % b.size();
            switch (rng() % 4) {
            case 0: b[at] = (uint8_t)rng(); break;
            case 1: b[at] = 0; break;
            // Cuts the block short but keeps at least one byte, so the next change still has a
            // position to choose.
            case 2: b.resize(at > 0 ? at : 1); break;
            default: put_u32(b, (at / 4) * 4 < b.size() - 4 ? (at / 4) * 4 : 0, (uint32_t)(rng() % 80)); break;
            }
        }
        // Even rounds get a matching size field and CRC, so they can reach the checks behind the
        // checksum; odd rounds keep whatever the changes left. As there are three bases, each one
        // gets both treatments: base 0 comes up in round 0 and in round 3. The length test keeps
        // the header fields within the buffer.
        if (round % 2 == 0 && b.size() >= 24) {
            put_u32(b, 12, (uint32_t)b.size());
            fix_crc(b, 0);
        }
        parsed_section out[SECTION_SLOTS];
        uint32_t parsed = parse_block(b.data(), (uint32_t)b.size(), out);
        Diagnosis d = diagnose_block(b.data(), (uint32_t)b.size());
        // The agreement runs both ways: the walk must find no rule broken exactly when the parser
        // accepts the block. A change that leaves the block valid, such as new data under a fresh
        // CRC, tests the accepting side.
        ASSERT_EQ(parsed != 0, d.rule == RULE_NONE) << "round " << round << ": " << rule_id(d.rule);
        if (parsed == 0) ++rejected, rules.insert(d.rule);
    }
    // Guards against a loop that passes by producing hardly any bad blocks.
    EXPECT_GT(rejected, 1000);
    EXPECT_GE(rules.size(), 10u); /* the changes reach far into the walk */
}

TEST(DiagnoseBlock, EveryRuleHasItsOwnIdAndWords) {
    std::set<std::string> ids, words;
    // Sets drop duplicates, so two rules sharing an id or a text would make a set smaller than the
    // number of rules. The no-damage value is part of the range as well.
    for (int i = 0; i < RULE_COUNT_OF_RULES; ++i) {
        ids.insert(rule_id((BlockRule)i));
        words.insert(rule_words((BlockRule)i));
    }
    EXPECT_EQ((size_t)RULE_COUNT_OF_RULES, ids.size());
    EXPECT_EQ((size_t)RULE_COUNT_OF_RULES, words.size());
}

/* ---- the commands ---- */

TEST_F(Inspect, ExtractWritesTheWritersBytes) {
    std::string rp4 = dir.file("a.rp4"), gst = dir.file("a.gst");
    rp4_saved(rp4, rp4t::trailing_layout(3), kTwo);
    gst_saved(gst, gst_native(1), kTwo);
    // Each section is extracted twice, to standard output and to a file. The output file is
    // reused, so a 1000-byte result is later replaced by a 64-byte one and must not keep the old
    // tail.
    for (const std::string &path : {rp4, gst}) {
        for (const Section &s : kTwo) {
            Outcome r = run({"extract", path, s.name});
            EXPECT_EQ(EXIT_FINE, r.code) << r.err;
            EXPECT_EQ(s.data, r.out_bytes);
            std::string out = dir.file("out.bin");
            r = run({"extract", path, s.name, "-o", out});
            EXPECT_EQ(EXIT_FINE, r.code) << r.err;
            EXPECT_EQ(s.data, read_file(out));
        }
    }
    // Any temporary file left by an extraction would appear here as a further name.
    EXPECT_EQ((std::set<std::string>{"a.rp4", "a.gst", "out.bin"}), listing(dir.path()));
}

TEST_F(Inspect, ExtractRefusals) {
    std::string good = dir.file("good.rp4"), bad = dir.file("bad.rp4"), none = dir.file("none.gst"),
                foreign = dir.file("foreign");
    Bytes f = rp4_saved(good, rp4t::trailing_layout(3), kTwo);
    // The flipped byte lies in the second section, yet the first one is asked for below. One CRC
    // covers the whole block, so no section of it may be handed out.
    f.back() ^= 1;
    write_file(bad, f);
    write_file(none, gst_native(2));
    write_file(foreign, Bytes(10, 1));
    // The directory "no" does not exist, so opening the output fails although the input is fine.
    // The error line must then name the output file.
    std::string unwritable = dir.file("no/dir");
    struct {
        std::vector<std::string> args;
        int code;
        std::string named; /* the file the error line names */
    } cases[] = {
        {{"extract", good, "missing"}, EXIT_MISSING, good},
        {{"extract", none, "notes"}, EXIT_MISSING, none},
        {{"extract", bad, "notes"}, EXIT_DAMAGED, bad},
        {{"extract", foreign, "notes"}, EXIT_UNRECOGNISED, foreign},
        {{"extract", dir.file("gone"), "x"}, EXIT_IO, dir.file("gone")},
        {{"extract", good, "notes", "-o", unwritable}, EXIT_IO, unwritable},
    };
    for (auto &c : cases) {
        Outcome r = run(c.args);
        EXPECT_EQ(c.code, r.code) << c.args[1] << " " << c.args[2];
        // Nothing may reach standard output on a refusal, or a script that pipes the data would
        // take part of it for a section.
        EXPECT_EQ("", r.out);
        EXPECT_EQ(1, lines(r.err)) << r.err;
        EXPECT_EQ(0u, r.err.find("trailmark-inspect: " + c.named + ": ")) << r.err;
    }
}

// Runs strip both ways: with -o the result goes to the copy and the input stays as it is; without
// it the file itself is cut and the original is kept beside it with .bak added.
TEST_F(Inspect, StripLeavesExactlyTheNativePart) {
    struct {
        bool gst;
        Bytes native;
        // Bytes behind an RP4 block are cut along with it. GST gets none, since its block has to
        // end where the file ends.
        Bytes extra; /* behind the block */
    } cases[] = {
        {false, rp4t::record_layout({5, 6}), {}},
        {false, rp4t::trailing_layout(4), Bytes(33, 7)},
        {true, gst_native(9), {}},
    };
    for (auto &c : cases) {
        std::string path = dir.file(c.gst ? "s.gst" : "s.rp4"), copy = dir.file("copy");
        Bytes saved = c.gst ? gst_saved(path, c.native, kTwo) : rp4_saved(path, c.native, kTwo);
        write_file(path, rp4t::concat(saved, c.extra));
        Outcome r = run({"strip", path, "-o", copy});
        EXPECT_EQ(EXIT_FINE, r.code) << r.err;
        EXPECT_EQ(c.native, read_file(copy));
        EXPECT_EQ(rp4t::concat(saved, c.extra), read_file(path));
        r = run({"strip", path});
        EXPECT_EQ(EXIT_FINE, r.code) << r.err;
        EXPECT_EQ(c.native, read_file(path));
        EXPECT_EQ(rp4t::concat(saved, c.extra), read_file(path + ".bak")) << "the original, kept";
        EXPECT_EQ((std::set<std::string>{c.gst ? "s.gst" : "s.rp4", c.gst ? "s.gst.bak" : "s.rp4.bak", "copy"}),
                  listing(dir.path()));
        // The next case lists the directory again, and the second RP4 case uses the same file
        // name, so both files have to go.
        std::remove(path.c_str());
        std::remove((path + ".bak").c_str());
    }
}

TEST_F(Inspect, StripKeepsThePermissionsOfTheFile) {
    std::string path = dir.file("p.gst");
    gst_saved(path, gst_native(1), kTwo);
    // Strip puts new content in place of the old, and a newly created file would commonly end up
    // as 0644 or 0600. Mode 0640 is neither, so it shows that the mode was carried over.
    ASSERT_EQ(0, chmod(path.c_str(), 0640));
    ASSERT_EQ(EXIT_FINE, run({"strip", path}).code);
    struct stat st;
    ASSERT_EQ(0, stat(path.c_str(), &st));
    EXPECT_EQ(0640u, st.st_mode & 0777);
}

TEST_F(Inspect, StripRefusesWhatItCannotCutSafelyAndLeavesTheFile) {
    gst_saved(dir.file("g.gst"), gst_native(1), kTwo);
    gst_saved(dir.file("big.gst"), gst_native(0), {magic_at_167596()});
    // 6312 + 18 + 1232 = 7562 bytes, far below the 167596 of an RP4 base. This gives a file whose
    // name or option says RP4 while only the GST layout fits.
    Bytes gst_with_block = read_file(dir.file("g.gst"));
    struct {
        const char *label;
        const char *name;
        Bytes bytes;
        std::vector<std::string> options;
        int code;
        // Null for the file with nothing to cut, which is a success and needs no error line.
        const char *said; /* part of the one error line */
    } cases[] = {
        {"not recognised", "r.bin", Bytes(200000, 3), {}, EXIT_UNRECOGNISED, "not recognised"},
        {"trailing data", "r.rp4", rp4t::concat(rp4t::trailing_layout(2), Bytes(50, 'x')), {}, EXIT_UNRECOGNISED,
         "not trailmark's data"},
        {"nothing behind", "r.gst", gst_native(5), {}, EXIT_FINE, nullptr},
        {"fits both layouts", "r", read_file(dir.file("big.gst")), {}, EXIT_UNRECOGNISED,
         "fits both RP4 and GST layouts; give --kind"},
        {"named RP4, laid out as GST", "r.rp4", gst_with_block, {}, EXIT_UNRECOGNISED,
         "shorter than an RP4 base (167596 bytes); it fits the GST layout (RP4 by the file name)"},
        {"given as RP4, laid out as GST", "r.gst", gst_with_block, {"--kind", "rp4"}, EXIT_UNRECOGNISED,
         "(RP4 by --kind)"},
    };
    // The bytes are in memory by now; the files must go because each case expects its own file to
    // be alone in the directory, which also proves that no backup was made.
    std::remove(dir.file("g.gst").c_str());
    std::remove(dir.file("big.gst").c_str());
    for (auto &c : cases) {
        std::string path = dir.file(c.name);
        write_file(path, c.bytes);
        std::vector<std::string> args = c.options;
        // Puts the command word before the options, so the last case becomes strip --kind rp4
        // path.
        args.insert(args.begin(), "strip");
        args.push_back(path);
        Outcome r = run(args);
        EXPECT_EQ(c.code, r.code) << c.label;
        EXPECT_EQ(c.bytes, read_file(path)) << c.label;
        EXPECT_EQ((std::set<std::string>{c.name}), listing(dir.path())) << c.label;
        if (c.said != nullptr) {
            EXPECT_EQ(1, lines(r.err)) << c.label;
            EXPECT_NE(std::string::npos, r.err.find(c.said)) << c.label << ": " << r.err;
        }
        std::remove(path.c_str());
    }
}

TEST_F(Inspect, VerifyExitsWithTheWorstFinding) {
    std::string good = dir.file("good.gst"), plain = dir.file("plain.gst"), bad = dir.file("bad.gst"),
                foreign = dir.file("foreign");
    Bytes f = gst_saved(good, gst_native(2), kTwo);
    f[f.size() - 1] ^= 1;
    write_file(bad, f);
    write_file(plain, gst_native(2));
    write_file(foreign, Bytes(3, 0));
    // The exit codes rank from fine through damaged and unrecognised to an I/O error. The worst
    // file stands in the middle or at the end of the lists, so neither the first result nor the
    // last one may simply win.
    struct {
        std::vector<std::string> files;
        int code;
    } cases[] = {
        {{good, plain}, EXIT_FINE},
        {{good, bad, plain}, EXIT_DAMAGED},
        {{bad, foreign}, EXIT_UNRECOGNISED},
        {{foreign, dir.file("gone"), bad}, EXIT_IO},
    };
    for (auto &c : cases) {
        std::vector<std::string> args = c.files;
        args.insert(args.begin(), "verify");
        Outcome r = run(args);
        EXPECT_EQ(c.code, r.code);
    }
    Outcome r = run({"verify", good, bad});
    /* The verdict first, then the detail and what to do. */
    EXPECT_EQ(good + ": ok: the plugins' data attached to this file is intact (2 sections)\n" + bad +
                  ": damaged: the plugins' data attached to this file is damaged (its checksum does not match); the "
                  "game's own content is not affected\n  detail: damaged: " + rule_words(RULE_CRC),
              r.out.substr(0, r.out.find(" (stored")));
    EXPECT_NE(std::string::npos, r.out.find("\n  to repair it, run: trailmark-inspect strip \"" + bad + "\""));
    // One line for the intact file and three for the damaged one: verdict, detail and repair
    // command.
    EXPECT_EQ(4, lines(r.out));
    EXPECT_EQ("", r.err);
}

/* Inspecting exits as verify does; it prints more. */
TEST_F(Inspect, InspectReportsEveryFileAndExitsAsVerifyDoes) {
    std::string good = dir.file("good.rp4"), foreign = dir.file("foreign");
    rp4_saved(good, rp4t::trailing_layout(1), kTwo);
    write_file(foreign, Bytes(3, 0));
    Outcome r = run({good, foreign});
    EXPECT_EQ(EXIT_UNRECOGNISED, r.code);
    EXPECT_EQ("", r.err);
    EXPECT_NE(std::string::npos, r.out.find(good + ": ok: the plugins' data attached to this file is intact"));
    EXPECT_NE(std::string::npos, r.out.find("\n  RP4, trailing layout, 1 trailing record(s)"));
    EXPECT_NE(std::string::npos, r.out.find("ghost.lap-times"));
    EXPECT_NE(std::string::npos, r.out.find(foreign + ": not recognised: "));
    EXPECT_NE(std::string::npos, r.out.find("\n  unrecognised: only 3 bytes"));

    // The missing file stands between two readable ones. It gets the single error line and decides
    // the exit code.
    r = run({good, dir.file("gone"), foreign});
    EXPECT_EQ(EXIT_IO, r.code);
    EXPECT_EQ(1, lines(r.err));
    EXPECT_EQ(0u, r.err.find("trailmark-inspect: " + dir.file("gone") + ": cannot open"));
}

TEST_F(Inspect, CommandLineMistakesAreUsageErrors) {
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"--bogus", "f"},
        {"verify"},
        {"extract", "f"},
        {"extract", "f", "n", "extra"},
        {"strip"},
        {"strip", "a", "b"},
        {"strip", "--json", "f"},
        {"f", "-o", "g"},
        {"extract", "f", "n", "-o"},
    };
    // All of these must be turned down by reading the arguments alone: the file names are made up,
    // and an attempt to open one would give an I/O error instead of a usage error.
    for (auto &args : cases) {
        Outcome r = run(args);
        EXPECT_EQ(EXIT_USAGE, r.code);
        EXPECT_EQ(1, lines(r.err)) << r.err;
        EXPECT_EQ("", r.out);
    }
    Outcome help = run({"--help"});
    EXPECT_EQ(EXIT_FINE, help.code);
    // The help text has to list the exit codes 0 to 5, each at the start of its own line.
    for (int code = 0; code <= 5; ++code)
        EXPECT_NE(std::string::npos, help.out.find("\n  " + std::to_string(code) + "  ")) << code;
}

TEST_F(Inspect, DoubleDashTakesACommandWordAsAFile) {
    std::string path = dir.file("verify");
    write_file(path, gst_native(1));
    std::string old = dir.path();
    // The argument must be the bare word "verify" to clash with the command, so the test moves
    // into the directory instead of giving a path. Without the double dash the same word alone is
    // a usage error.
    ASSERT_EQ(0, chdir(dir.path().c_str()));
    Outcome r = run({"--", "verify"});
    // Leaves the directory before it is removed, and before later tests run with it as their
    // working directory.
    EXPECT_EQ(0, chdir("/"));
    EXPECT_EQ(EXIT_FINE, r.code);
    EXPECT_EQ(0u, r.out.find("verify: ok: ")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("\n  GST, 1 record(s)")) << r.out;
}

TEST_F(Inspect, ExtractRefusesToWriteOverTheFileItReads) {
    std::string path = dir.file("a.gst");
    Bytes saved = gst_saved(path, gst_native(2), kTwo);
    // The symbolic and the hard link are further names for the same file. Comparing path texts
    // would miss both, and even resolving paths would miss the hard link, so the check has to look
    // at the identity of the file.
    ASSERT_EQ(0, symlink(path.c_str(), dir.file("sym").c_str()));
    ASSERT_EQ(0, link(path.c_str(), dir.file("hard").c_str()));
    std::string old = dir.path();
    ASSERT_EQ(0, chdir(dir.path().c_str()));
    // The fourth spelling goes up and back down through the directory's own name. Each must be
    // refused before the output is opened for writing, as that could empty the input.
    for (const std::string &out : {path, std::string("a.gst"), std::string("./a.gst"), dir.path() + "/../" +
                                   dir.path().substr(dir.path().rfind('/') + 1) + "/a.gst", dir.file("sym"),
                                   dir.file("hard")}) {
        Outcome r = run({"extract", path, "notes", "-o", out});
        EXPECT_EQ(EXIT_USAGE, r.code) << out;
        EXPECT_EQ(1, lines(r.err)) << r.err;
        EXPECT_EQ(saved, read_file(path)) << out;
    }
    EXPECT_EQ(0, chdir("/"));
    EXPECT_EQ((std::set<std::string>{"a.gst", "sym", "hard"}), listing(dir.path()));
}

/* A save written again while strip runs, at every moment strip calls the
   platform: strip either cuts the new save correctly or leaves it whole. It
   never cuts new content at the old native end, or puts the old native
   part over a new save. */
std::function<void()> on_platform_call;
// Takes no arguments and captures nothing, so it can be registered as the platform observer; the
// behaviour of the moment sits in on_platform_call, which tests swap between runs.
void call_observer() {
    if (on_platform_call) on_platform_call();
}

TEST_F(Inspect, StripLeavesAFileThatChangesWhileItRuns) {
    std::string path = dir.file("s.gst");
    Bytes old_native = gst_native(3);
    Bytes old_saved = gst_saved(path, old_native, kTwo);
    struct Change {
        const char *label;
        Bytes native, saved;
        bool replace; /* a new file renamed over the path, not a rewrite */
    };
    std::vector<Change> changes;
    {
        std::string scratch = dir.file("scratch.gst");
        Bytes more = gst_native(40);
        // Moves the native end from 6312 + 3 * 18 = 6366 to 6312 + 40 * 18 = 7032. Cutting the new
        // save at the old end would lose 37 records.
        changes.push_back({"more records", more, gst_saved(scratch, more, kTwo), false});
        // Same length and same native part; only the data of one section differs, so comparing
        // file sizes would not notice it.
        changes.push_back({"another block of the same size", old_native,
                           gst_saved(scratch, old_native, {{"notes", "1.0", 1, pattern(64, 77)}, kTwo[1]}), false});
        changes.push_back({"more records, renamed over", more, gst_saved(scratch, more, kTwo), true});
        /* Same size, same block, same bytes around the native end: only a
           look at the whole file sees it. */
        Bytes inner = old_native;
        // Index 3183 is far from the header word at 0, the record count at 6308 and the native
        // end, so the layout reads the same as before.
        inner[old_native.size() / 2] ^= 0x5A;
        changes.push_back({"one byte rewritten in the middle", inner, gst_saved(scratch, inner, kTwo), false});
        std::remove(scratch.c_str());
    }
    // A run without changes counts the platform calls, which gives the number of moments to try.
    // Up to the chosen moment a later run does the same as this one, so the moment is sure to
    // come.
    unsigned calls = 0;
    on_platform_call = [&] { ++calls; };
    k32_set_observer(call_observer);
    ASSERT_EQ(EXIT_FINE, run({"strip", path}).code);
    ASSERT_EQ(old_native, read_file(path));
    ASSERT_GT(calls, 10u);
    std::string backup = path + ".bak";
    // The counting run left a backup; the runs below must start without one, as that run did.
    std::remove(backup.c_str());
    int refused = 0, cut = 0;
    for (const Change &change : changes) {
        for (unsigned at = 1; at <= calls; ++at) {
            SCOPED_TRACE(std::string(change.label) + ", at platform call " + std::to_string(at));
            write_file(path, old_saved);
            unsigned seen = 0;
            on_platform_call = [&] {
                // Acts at one call only. Calls before and after it pass through, so the file
                // changes once per run.
                if (++seen != at) return;
                if (!change.replace) return write_file(path, change.saved);
                write_file(dir.file("new"), change.saved);
                ASSERT_EQ(0, rename(dir.file("new").c_str(), path.c_str()));
            };
            Outcome r = run({"strip", path});
            Bytes now = read_file(path);
            if (r.code == EXIT_FINE) {
                // Success is allowed only if strip worked from the new save throughout: the result
                // must be the new native part, not the old one.
                EXPECT_EQ(change.native, now);
                /* The backup is the file that was cut. */
                EXPECT_EQ(change.saved, read_file(backup));
                std::remove(backup.c_str());
                ++cut;
            } else {
                /* Caught at the second look (4), or seen half-written at
                   the first (3). */
                EXPECT_TRUE(r.code == EXIT_IO || r.code == EXIT_UNRECOGNISED) << r.code << r.err;
                EXPECT_EQ(change.saved, now);
                EXPECT_EQ(1, lines(r.err)) << r.err;
                ++refused;
            }
            // Holds for both outcomes: a refused run may leave neither a backup nor a temporary
            // file, and the backup of a successful one was just removed.
            EXPECT_EQ((std::set<std::string>{"s.gst"}), listing(dir.path()));
        }
    }
    // The function last stored refers to variables of a finished loop round, so it must be dropped
    // before anything calls it again.
    on_platform_call = nullptr;
    k32_set_observer(nullptr);
    // Both outcomes have to occur, or the loop would have shown only one side of the rule.
    EXPECT_GT(refused, 0);
    EXPECT_GT(cut, 0);
    RecordProperty("moments", (int)calls);
}

/* ---- platform failures ---- */

const k32_fault kKinds[] = {K32_OPEN,  K32_SIZE,        K32_READ,  K32_SHORT_READ, K32_WRITE,
                            K32_SHORT_WRITE, K32_SEEK, K32_FLUSH, K32_HEAP_ALLOC};

/* Runs args once clean, then once per call of every kind with that call
   failing. `check` sees each failing run. */
int fail_each_call(const std::vector<std::string> &args, const std::function<void()> &reset,
                   const std::function<void(const Outcome &, const char *)> &check) {
    // The files are restored first and the fault state second, so calls made while restoring do
    // not shift the numbering. The clean run then tells how many calls of each kind there are to
    // fail.
    reset();
    k32_reset_faults();
    Outcome clean = run(args);
    EXPECT_EQ(EXIT_FINE, clean.code) << clean.err;
    unsigned calls[K32_FAULT_KINDS];
    // Must be read before the next k32_reset_faults(). Only the kinds in kKinds are filled in, and
    // the loop below reads only those.
    for (k32_fault kind : kKinds) calls[kind] = k32_calls(kind);
    int injected = 0;
    for (k32_fault kind : kKinds) {
        for (unsigned n = 1; n <= calls[kind]; ++n) {
            reset();
            k32_reset_faults();
            // Arms one failure per run: with three reads in the clean run, three runs follow,
            // failing the first, the second and the third read.
            k32_fail_nth(kind, n);
            Outcome r = run(args);
            // Disarmed before the check, which reads files and lists the directory and must not
            // trip over the fault itself.
            k32_reset_faults();
            std::string what = "kind " + std::to_string(kind) + " call " + std::to_string(n);
            check(r, what.c_str());
            // An error path that returns without freeing its buffers shows up here as a live heap
            // block.
            EXPECT_EQ(0, k32_live_heap_blocks()) << what;
            ++injected;
        }
    }
    return injected;
}

TEST_F(Inspect, StripSurvivesEveryFailingCall) {
    for (bool gst : {false, true}) {
        std::string name = gst ? "f.gst" : "f.rp4", path = dir.file(name);
        Bytes native = gst ? gst_native(3) : rp4t::record_layout({4, 4});
        Bytes saved = gst ? gst_saved(path, native, kTwo) : rp4_saved(path, native, kTwo);
        std::string backup = path + ".bak";
        int injected = fail_each_call(
            {"strip", path},
            [&] {
                write_file(path, saved);
                // A run that succeeds leaves a backup; if it stayed, the next failing run would
                // seem to have made it.
                std::remove(backup.c_str());
            },
            [&](const Outcome &r, const char *what) {
                Bytes now = read_file(path);
                // Some failures may be survived, so success is allowed too. Whatever happens, the
                // file is either whole as saved or cut completely, never something in between.
                EXPECT_TRUE(now == saved || (r.code == EXIT_FINE && now == native)) << what;
                if (r.code != EXIT_FINE) {
                    EXPECT_EQ(saved, now) << what;
                    EXPECT_EQ(1, lines(r.err)) << what << r.err;
                    EXPECT_EQ((std::set<std::string>{name}), listing(dir.path())) << what;
                } else {
                    EXPECT_EQ(saved, read_file(backup)) << what;
                    EXPECT_EQ((std::set<std::string>{name, name + ".bak"}), listing(dir.path())) << what;
                }
            });
        std::remove(backup.c_str());
        std::remove(path.c_str());
        // If the platform layer stopped counting calls, the loops would inject nothing and the
        // test would pass without testing; this lower bound prevents that.
        EXPECT_GT(injected, 15);
        RecordProperty(gst ? "injected_gst" : "injected_rp4", injected);
    }
}

TEST_F(Inspect, ExtractToAFileSurvivesEveryFailingCall) {
    std::string path = dir.file("f.gst"), out = dir.file("out");
    gst_saved(path, gst_native(2), kTwo);
    // An existing output file with known content: a failed extraction must leave it as it was,
    // which rules out emptying it before the new data is complete.
    Bytes previous = {'o', 'l', 'd'};
    int injected = fail_each_call(
        {"extract", path, "notes", "-o", out}, [&] { write_file(out, previous); },
        [&](const Outcome &r, const char *what) {
            if (r.code == EXIT_FINE) {
                EXPECT_EQ(kTwo[0].data, read_file(out)) << what;
            } else {
                EXPECT_EQ(previous, read_file(out)) << what;
                EXPECT_EQ(1, lines(r.err)) << what;
            }
            EXPECT_EQ((std::set<std::string>{"f.gst", "out"}), listing(dir.path())) << what;
        });
    EXPECT_GT(injected, 8);
    RecordProperty("injected", injected);
}

TEST_F(Inspect, InspectReportsEveryFailingReadOnOneLine) {
    std::string path = dir.file("f.rp4");
    rp4_saved(path, rp4t::trailing_layout(2), kTwo);
    // The restoring step is empty because inspecting only reads the file.
    int injected = fail_each_call(
        {path}, [] {},
        [&](const Outcome &r, const char *what) {
            if (r.code == EXIT_IO) {
                EXPECT_EQ(1, lines(r.err)) << what;
                EXPECT_EQ(0u, r.err.find("trailmark-inspect: " + path + ": ")) << what;
            } else {
                /* A read failing inside the RP4 walk reads as a layout
                   that does not fit: reported, on standard output. */
                EXPECT_TRUE(r.code == EXIT_FINE || r.code == EXIT_UNRECOGNISED) << what << r.code;
                EXPECT_EQ("", r.err) << what;
            }
        });
    RecordProperty("injected", injected);
}

/* Standard error on a terminal: a progress line from ten files on, wiped
   again, so only the reports remain on standard output. */
TEST_F(Inspect, ProgressLineOnlyOnATerminalAndOnlyForManyFiles) {
    std::string path = dir.file("g.gst");
    write_file(path, gst_native(1));
    // Nine and ten are the two sides of the limit from which progress is shown.
    for (int files : {9, 10}) {
        int master = -1, slave = -1;
        // A pseudo-terminal makes the tool see a real terminal as its error stream, while the test
        // reads from the other end what a user would see.
        ASSERT_EQ(0, openpty(&master, &slave, nullptr, nullptr, nullptr));
        FILE *tty = fdopen(slave, "w");
        FILE *out = tmpfile();
        std::vector<std::string> args(files, path);
        args.insert(args.begin(), "trailmark-inspect");
        std::vector<char *> argv;
        // The pointers refer to the strings in args, so args must not change or go out of scope
        // before inspect_main() returns.
        for (auto &a : args) argv.push_back(a.data());
        EXPECT_EQ(EXIT_FINE, inspect_main((int)argv.size(), argv.data(), out, tty));
        // Flushes the text and closes the terminal side. Only then does the read loop below come
        // to an end; with that side still open, read() would wait for more.
        fclose(tty);
        std::string shown;
        char buf[4096];
        ssize_t n;
        while ((n = read(master, buf, sizeof buf)) > 0) shown.append(buf, (size_t)n);
        close(master);
        // The report on an intact GST file takes two lines, the verdict and the layout, so half
        // the line count is the number of files reported.
        EXPECT_EQ(files, lines(slurp(out)) / 2);
        if (files < 10) {
            EXPECT_EQ("", shown);
        } else {
            EXPECT_NE(std::string::npos, shown.find("[1/10] " + path)) << shown;
            EXPECT_NE(std::string::npos, shown.find("[10/10] " + path)) << shown;
            EXPECT_EQ('\r', shown.back()); /* left wiped */
        }
    }
}

}  // namespace
