/* What the tool says: a plain sentence first for every verdict, with what
   strip would do and cost; every finding of the JSON in the text as well;
   errors in words with their number; a mistyped command named; no control
   character of a name reaching the terminal. */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "posix/faults.h"
#include "tests/inspect/inspect_files.h"
#include "tests/inspect/inspect_run.h"
#include "programs/inspect/inspect.h"
#include "programs/inspect/printable.h"
#include "programs/inspect/system_error.h"

using namespace inspect_files;
using rp4t::pattern;

namespace {

// Sizes in the expected texts follow from these two: a block is 24 bytes, then 72 bytes ahead of
// each section's data, so 24 + 2 * 72 + 64 + 1000 = 1232 bytes. Behind a native size of 6366 the
// first data starts at 6366 + 24 + 72 = 6462, the second at 6462 + 64 + 72 = 6598, and the file
// ends at 7598.
const std::vector<Section> kTwo = {{"notes", "1.0", 1, pattern(64, 1)},
                                   {"ghost.lap-times", "2.3.4", 7, pattern(1000, 2)}};

// One file and what the report must say about it. The label becomes the test's name, and the
// extension in `name` decides whether the tool can tell the kind from the file name.
struct VerdictCase {
    const char *label;
    const char *name;
    // Gets the path because some cases save through it first; the bytes returned are what the test
    // finally writes there.
    std::function<Bytes(const std::string &path)> make;
    // Matched as a beginning only, so a case may give just "damaged: ".
    const char *first;                /* the first line after "PATH: " */
    // An '@' in these stands for the file's path.
    std::vector<std::string> details; /* further text, each somewhere in the report */
};

// The file comes to 6312 + 1307786 = 1314098 bytes, 10 over the limit.
Bytes big_gst_with_magic_tail(const std::string &) {
    /* Over 1,314,088 bytes: the plugin looks for no block. */
    Bytes tail = pattern(1314088 - 6312 + 10, 6);
    // The tail starts like a real block, so only the file's size can be the reason that no block
    // is looked for.
    std::memcpy(tail.data(), "J5RPMETA", 8);
    return rp4t::concat(gst_native(0), tail);
}

const VerdictCase kVerdicts[] = {
    {"Sound", "a.gst", [](const std::string &p) { return gst_saved(p, gst_native(3), kTwo); },
     "ok: the plugins' data attached to this file is intact (2 sections); the game's own content is not checked",
     {"  GST with 3 records of the game (kind from the file name), native size 6366 of 7598 bytes",
      "CRC ok (0x", "2 sections\n", "notes            version 1.0    format 1, 64 bytes at 6462",
      "ghost.lap-times  version 2.3.4  format 7, 1000 bytes at 6598",
      "\n  if the game will not load this file since a plugin was added, removed or updated: the plugins' data\n"
      "  is intact, so it is not what is damaged"}},
    /* The tool checks nothing in the game's own content, and says so. */
    {"FlipInTheGamesContent", "a.gst",
     [](const std::string &p) {
         // Offset 6320 lies in the native part (6312 up to 6366), which the block's checksum does
         // not cover, so the verdict stays ok.
         Bytes b = gst_saved(p, gst_native(3), kTwo);
         b[6320] ^= 0x40;
         return b;
     },
     "ok: the plugins' data attached to this file is intact (2 sections); the game's own content is not checked",
     {"CRC ok (0x"}},
    {"BaseAlone", "a.rp4", [](const std::string &) { return rp4t::make_base(0, 0, 0); },
     "ok: the file holds only the game's content; no plugin data is attached; the game's own content is not checked",
     {"  RP4 in the game's short layout: its base alone, no records after it (kind from the file name)"}},
    {"OneByteBehind", "a.rp4", [](const std::string &) { return rp4t::concat(rp4t::record_layout({4}), {'x'}); },
     "foreign data: the 1 byte behind the game's content is not trailmark's data (another program put it there); "
     "trailmark ignores it",
     {"trailing data: 1 byte behind the native end, not a block", "  RP4 in the game's record layout (1 record)"}},
    {"Plain", "a.gst", [](const std::string &) { return gst_native(3); },
     "ok: the file holds only the game's content; no plugin data is attached; the game's own content is not checked",
     {"native size 6366 of 6366 bytes; nothing behind it"}},
    {"Damaged", "a.gst",
     [](const std::string &p) {
         // The last byte belongs to the second section's data: every size still fits and only the
         // checksum can tell.
         Bytes b = gst_saved(p, gst_native(3), kTwo);
         b.back() ^= 1;
         return b;
     },
     "damaged: the plugins' data attached to this file is damaged (its checksum does not match); the game's own "
     "content is not affected",
     {"to repair it, run: trailmark-inspect repair \"@\". That removes the 1232 bytes behind the game's content and "
      "keeps the original as @.bak; what the plugins stored in this file is lost",
      "CRC mismatch (stored 0x", ", computed 0x", "damaged: the CRC-32 of the sections differs", "[crc]"}},
    {"CutShort", "a.rp4",
     [](const std::string &p) {
         // One byte short, the block's sizes reach past the end of the file, which is reported as
         // [past-end] and not as a checksum error.
         Bytes b = rp4_saved(p, rp4t::trailing_layout(1), kTwo);
         b.pop_back();
         return b;
     },
     "damaged: the plugins' data attached to this file is damaged (it is cut short, as when saving was "
     "interrupted)",
     {"repair \"@\"", "[past-end]"}},
    {"ForeignTail", "a.gst", [](const std::string &) { return rp4t::concat(gst_native(3), Bytes(4000, 'x')); },
     "foreign data: the 4000 bytes behind the game's content are not trailmark's data (another program put them "
     "there); trailmark ignores them",
     {"strip leaves such a file as it is", "trailing data: 4000 bytes behind the native end, not a block"}},
    {"BehindAnRp4Block", "a.rp4",
     [](const std::string &p) { return rp4t::concat(rp4_saved(p, rp4t::trailing_layout(1), kTwo), Bytes(9, 1)); },
     "ok: the plugins' data attached to this file is intact (2 sections)",
     {"9 bytes behind it are not trailmark's", "trailing data: 9 bytes behind the block, not a block"}},
    {"OutOfReach", "a.gst", big_gst_with_magic_tail,
     "foreign data: the 1307786 bytes behind the game's content begin like trailmark's data, but the plugin looks "
     "for none in a GST file over 1314088 bytes",
     {"they begin with \"J5RPMETA\""}},
    {"OversizeGstTail", "a.gst",
     [](const std::string &) {
         // 0x100001 is 1048577, one byte over the largest block. With 6312 native bytes the file
         // stays below 1314088, so the block is looked for and judged by its size.
         Bytes tail = pattern(0x100001, 6);
         std::memcpy(tail.data(), "J5RPMETA", 8);
         return rp4t::concat(gst_native(0), tail);
     },
     "damaged: ", {"[size-range]", "the block size is outside 24..1048576 bytes (1048577 bytes)"}},
    {"NotRecognised", "a.rp4", [](const std::string &) { return Bytes(); },
     "not recognised: this is not an RP4 or GST file of the game, or its beginning is damaged",
     {"  unrecognised: only 0 bytes", "(0 bytes, kind from the file name)"}},
    {"Ambiguous", "a",
     [](const std::string &p) {
         // The file is a sound GST save whose section data holds a second magic. Index 167596 -
         // 6312 - 24 - 72 = 161188 in the data is offset 167596 in the file, which makes the RP4
         // layout fit too. The name "a" has no extension that could settle it.
         Bytes data = pattern(200000, 8);
         std::memcpy(&data[167596 - 6312 - 24 - 72], "J5RPMETA", 8);
         return gst_saved(p, gst_native(0), {{"big", "1", 3, data}});
     },
     "ambiguous: the file fits both the RP4 and the GST layout, so the tool cannot tell which it is",
     {"name it with its .rp4 or .gst extension, or give --kind rp4 or --kind gst",
      "ambiguous: fits both RP4 and GST layouts; give --kind"}},
};

class Verdicts : public ::testing::TestWithParam<VerdictCase> {};

// The search restarts at the front after each replacement, so the path itself must hold no '@'.
std::string with_path(std::string s, const std::string &path) {
    for (size_t at; (at = s.find('@')) != std::string::npos;) s.replace(at, 1, path);
    return s;
}

// Runs the tool three times on the same file, as plain report, verify and --json, and holds the
// other two against the plain report. No exit code is spelled out per case; the three only have to
// agree.
TEST_P(Verdicts, OneSentenceFirstThenEveryFinding) {
    const VerdictCase &c = GetParam();
    TempDir dir;
    std::string path = dir.file(c.name);
    // Written again even when `make` has saved there, so that bytes changed after the save reach
    // the disk.
    write_file(path, c.make(path));
    Outcome text = run({path});
    // Position 0 is required: nothing may be printed ahead of the verdict.
    EXPECT_EQ(0u, text.out.find(path + ": " + c.first)) << text.out;
    for (const std::string &d : c.details)
        EXPECT_NE(std::string::npos, text.out.find(with_path(d, path))) << d << "\n" << text.out;
    /* verify and the JSON: the same code; the JSON's numbers in the text. */
    Outcome verify = run({"verify", path}), json = run({"--json", path});
    EXPECT_EQ(text.code, verify.code);
    EXPECT_EQ(text.code, json.code);
    // verify may answer on either stream, so both are joined. Ten characters are enough for the
    // verdict's first word, such as "ambiguous:", and leave the rest of verify's wording free.
    EXPECT_NE(std::string::npos, (verify.out + verify.err).find(path + ": " + std::string(c.first).substr(0, 10)))
        << verify.out << verify.err;
    // A plain text search, no JSON parser: the first place a key occurs counts. The opening quote
    // in the key keeps "size" from matching inside "native_size".
    for (const char *key : {"\"trailing_bytes\": ", "\"native_size\": ", "\"size\": "}) {
        size_t at = json.out.find(key);
        ASSERT_NE(std::string::npos, at);
        // The value runs from behind the key to the next comma or closing brace, so this works for
        // numbers and null only.
        std::string value = json.out.substr(at + strlen(key), json.out.find_first_of(",}", at) - at - strlen(key));
        // null is no number to look for, and a 0 need not appear in the report.
        if (value != "null" && value != "0")
            EXPECT_NE(std::string::npos, text.out.find(value)) << key << value << "\n" << text.out;
    }
}

INSTANTIATE_TEST_SUITE_P(Files, Verdicts, ::testing::ValuesIn(kVerdicts),
                         [](const auto &info) { return std::string(info.param.label); });

// Checks the wording function directly, then the same words in whole messages of the tool.
TEST(ErrorWords, NumbersComeWithTheSystemsWords) {
    // Windows error codes go in and the errno with its words comes out: 112 gives errno 28. A code
    // without a counterpart, 99999, keeps its bare number, and 32 also gets advice on what to do.
    struct {
        unsigned long code;
        const char *words;
    } cases[] = {
        {2, "No such file or directory (errno 2)"},
        {5, "Permission denied (errno 13)"},
        {112, "No space left on device (errno 28)"},
        {99999, "error 99999"},
        {32, "Device or resource busy (errno 16); the game, or another program, has the file open: close the game "
             "first"},
    };
    for (auto &c : cases) {
        char out[300];
        EXPECT_STREQ(c.words, system_words(c.code, out, sizeof out));
    }
    TempDir dir;
    Outcome r = run({"verify", dir.file("gone.rp4")});
    EXPECT_EQ(EXIT_IO, r.code);
    EXPECT_EQ("trailmark-inspect: " + dir.file("gone.rp4") + ": cannot open: No such file or directory (errno 2)\n",
              r.err);
    std::string save = dir.file("s.gst");
    gst_saved(save, gst_native(1), kTwo);
    // The file exists and is sound, so the failure comes from the injected fault alone. It is
    // cleared before the checks so that it cannot reach later opens.
    k32_fail_nth(K32_OPEN, 1);
    r = run({save});
    k32_reset_faults();
    EXPECT_EQ("trailmark-inspect: " + save + ": cannot open: Permission denied (errno 13)\n", r.err);
}

// The word stands where a command or a file could, followed by a sound save, so only the word
// itself can cause the error.
TEST(CommandWords, AMistypedCommandIsNamedNotReadAsAFile) {
    TempDir dir;
    std::string save = dir.file("career.rp4");
    rp4_saved(save, rp4t::trailing_layout(1), kTwo);
    // Dropped letters, swapped letters and a wrong capital must lead to a suggestion. "inspect"
    // and "career" resemble no command closely enough, and "verfy.rp4" is taken as a file although
    // "verfy" alone is not.
    struct {
        const char *word;
        const char *meant; /* null: taken as a file */
    } cases[] = {
        {"verfy", "verify"}, {"Verify", "verify"}, {"strp", "strip"}, {"extarct", "extract"},
        {"stirp", "strip"},  {"vrfy", "verify"},   {"inspect", nullptr}, {"career", nullptr},
        {"verfy.rp4", nullptr},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.word);
        Outcome r = run({c.word, save});
        if (c.meant != nullptr) {
            // Refused as a usage error before any report: stdout stays empty although the second
            // argument is a good file.
            EXPECT_EQ(EXIT_USAGE, r.code);
            EXPECT_EQ("trailmark-inspect: \"" + std::string(c.word) + "\" is no command and no file; did you mean \"" +
                          c.meant + "\"? (try --help)\n",
                      r.err);
            EXPECT_EQ("", r.out);
        } else {
            // Taken as a file, the word fails to open because no such file exists, which is an I/O
            // error and not a usage error.
            EXPECT_EQ(EXIT_IO, r.code);
            EXPECT_NE(std::string::npos, r.err.find(std::string(c.word) + ": cannot open")) << r.err;
        }
    }
    /* A file of that name is a file. */
    ASSERT_EQ(0, chdir(dir.path().c_str()));
    // The relative name works because the process now stands in the temporary directory.
    write_file("verfy", gst_native(1));
    Outcome r = run({"verfy", save});
    // The working directory belongs to the whole process, so it is changed back before the checks
    // and before `dir` goes out of scope.
    EXPECT_EQ(0, chdir("/"));
    EXPECT_EQ(EXIT_FINE, r.code) << r.err;
    EXPECT_EQ(0u, r.out.find("verfy: ok: ")) << r.out;
}

TEST(Printable, ControlCharactersAreEscaped) {
    // An escape is a backslash, x and two hex digits per byte, and a real backslash is doubled so
    // that it cannot be taken for one. Valid UTF-8 such as c3 a9 passes; c2 9b is valid too but
    // encodes a control character, and a lone 9b is not valid, so both are escaped. The split
    // literal before "31m" keeps the compiler from reading 31 as further hex digits.
    struct {
        const char *in, *shown;
    } cases[] = {
        {"plain name.rp4", "plain name.rp4"},
        {"a\x1b[31mred", "a\\x1b[31mred"},
        {"two\nlines\r", "two\\x0alines\\x0d"},
        {"del\x7f", "del\\x7f"},
        {"c1 \xc2\x9b" "31m", "c1 \\xc2\\x9b31m"},
        {"lone \x9b byte", "lone \\x9b byte"},
        {"caf\xc3\xa9", "caf\xc3\xa9"},
        {"back\\slash", "back\\\\slash"},
    };
    for (auto &c : cases) EXPECT_STREQ(c.shown, Printable(c.in).c_str()) << c.in;
    std::string longest(10000, 'a');
    // Copied in the same statement, while the temporary Printable still exists.
    std::string shown = Printable(longest.c_str()).c_str();
    EXPECT_LT(shown.size(), longest.size());
    // The last "..." must start three characters before the end.
    EXPECT_EQ(shown.size() - 3, shown.rfind("...")) << "ends in ...";
}

// The name carries an escape sequence, a bell and a newline followed by a made-up "ok" line, and
// it must come out escaped from each command run here, in results and in errors.
TEST(Printable, NoNameReachesTheTerminalRaw) {
    TempDir dir;
    std::string odd = dir.file("evil\x1b]0;title\x07\nfake: ok.gst");
    gst_saved(odd, gst_native(1), kTwo);
    std::string shown = dir.file("evil\\x1b]0;title\\x07\\x0afake: ok.gst");
    // The commands run in turn on one file, so extract and --json see it as strip left it. The
    // ".missing" entry covers the message for a file that cannot be opened.
    for (std::vector<std::string> args : {std::vector<std::string>{odd}, {"verify", odd}, {"strip", odd},
                                          {"extract", odd, "none"}, {"verify", odd + ".missing"}, {"--json", odd}}) {
        Outcome r = run(args);
        std::string all = r.out + r.err;
        EXPECT_EQ(std::string::npos, all.find('\x1b')) << args[0];
        EXPECT_EQ(std::string::npos, all.find('\x07')) << args[0];
        if (args[0] == "--json")
            EXPECT_NE(std::string::npos, r.out.find("evil\\u001b]0;title\\u0007\\u000afake: ok.gst")) << r.out;
        else
            EXPECT_NE(std::string::npos, all.find(shown)) << args[0] << ": " << all;
    }
}

}  // namespace
