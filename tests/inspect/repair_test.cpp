/* repair as a player runs it: the least cut that makes each file load
   again, an intact block kept, a sound file left alone, many files at
   once, and the JSON of what was done. */
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include "tests/inspect/inspect_files.h"
#include "tests/inspect/inspect_run.h"
#include "programs/inspect/inspect.h"

using namespace inspect_files;
using rp4t::pattern;

namespace {

// Two sections with 64 and 900 bytes of data. The texts expected below say "(2 sections)", so a
// change in their number must be made there as well.
const std::vector<Section> kTwo = {{"notes", "1.0", 1, pattern(64, 1)}, {"laps", "2", 7, pattern(900, 2)}};

// native is the game's content alone and saved is the whole file on disk, damage and padding
// included. The tests compare the repaired file with native or with a prefix of saved, and the
// backup with saved.
struct Save {
    Bytes native, saved; /* saved: the file as found */
};

/* Every case writes its file at path and says what it holds. */
struct Case {
    const char *name, *file;
    std::function<Save(const std::string &)> write;
    // What must be left after repair. KEEP_ALL: the file is unchanged and no backup appears.
    // KEEP_BLOCK: only bytes behind the block go, so the result is a prefix of saved that is
    // longer than native. KEEP_NATIVE: the block goes too and exactly native is left.
    enum { KEEP_ALL, KEEP_BLOCK, KEEP_NATIVE } keeps;
    // Looked for as a substring, so an entry may give just the part that sets its case apart. The
    // path at the start of the line is checked separately.
    const char *says; /* in the line on standard output */
};

Save gst_with_block(const std::string &p, Bytes extra, bool flip) {
    Bytes native = gst_native(3);
    Bytes saved = gst_saved(p, native, kTwo);
    // Done before extra is appended, so the fifth byte from the end is counted from the end of the
    // block and not of the padding. With extra = {'\n'} the changed byte is the sixth from the end
    // of the finished file. The XOR flips one bit, so the byte differs whatever it held.
    if (flip) saved[saved.size() - 5] ^= 0x10;
    saved = rp4t::concat(saved, extra);
    write_file(p, saved);
    return {native, saved};
}

const Case kCases[] = {
    {"GstCrLfBehindTheBlock", "s.gst", [](const std::string &p) { return gst_with_block(p, {'\r', '\n'}, false); },
     Case::KEEP_BLOCK, "repaired: removed the 2 bytes behind trailmark's data; the game's content and the plugins' "
                       "data (2 sections) are kept as they were. The original is kept as "},
    {"GstOneByteOfPadding", "s.gst", [](const std::string &p) { return gst_with_block(p, {0}, false); },
     Case::KEEP_BLOCK, "repaired: removed the 1 byte behind trailmark's data"},
    {"GstPaddingToA4096Boundary", "s.gst", [](const std::string &p) { return gst_with_block(p, Bytes(3000, 0), false); },
     Case::KEEP_BLOCK, "repaired: removed the 3000 bytes behind trailmark's data"},
    {"GstDamagedBlockWithPadding", "s.gst", [](const std::string &p) { return gst_with_block(p, {'\n'}, true); },
     Case::KEEP_NATIVE, "repaired: removed trailmark's damaged data ("},
    {"GstChecksumMismatch", "s.gst", [](const std::string &p) { return gst_with_block(p, {}, true); },
     Case::KEEP_NATIVE, "what the plugins stored in this file is lost. The original is kept as "},
    {"Rp4CutShort",
     "s.rp4",
     [](const std::string &p) {
         Bytes native = rp4t::trailing_layout(2), saved = rp4_saved(p, native, kTwo);
         // The cut has to end inside the block, because the case expects native back whole. A much
         // larger cut, or much smaller sections, would eat into the game's content.
         saved.resize(saved.size() - 100);
         write_file(p, saved);
         return Save{native, saved};
     },
     Case::KEEP_NATIVE, "repaired: removed trailmark's damaged data ("},
    {"Rp4TornMagic",
     "s.rp4",
     [](const std::string &p) {
         // The file ends after the first three bytes of the block's magic. There is no block to
         // read, yet the three bytes are recognised as trailmark's and removed, hence the "3
         // bytes" in the text.
         Bytes native = rp4t::record_layout({4}), saved = rp4t::concat(native, {'J', '5', 'R'});
         write_file(p, saved);
         return Save{native, saved};
     },
     Case::KEEP_NATIVE, "repaired: removed trailmark's damaged data (3 bytes behind the game's content)"},
    /* The restore reads an RP4 block by its own size: what follows is
       harmless there. */
    {"Rp4PaddingBehindAnIntactBlock",
     "s.rp4",
     [](const std::string &p) {
         // The nine zero bytes must still be there afterwards, since KEEP_ALL compares with saved.
         // The same kind of padding behind a GST block is cut off in the cases above.
         Bytes native = rp4t::trailing_layout(1), saved = rp4t::concat(rp4_saved(p, native, kTwo), Bytes(9, 0));
         write_file(p, saved);
         return Save{native, saved};
     },
     Case::KEEP_ALL, "nothing to repair: the plugins' data attached to this file is intact; left as it is"},
    {"IntactGst", "s.gst", [](const std::string &p) { return gst_with_block(p, {}, false); }, Case::KEEP_ALL,
     "nothing to repair: the plugins' data attached to this file is intact; left as it is"},
    {"GameContentOnly",
     "s.gst",
     [](const std::string &p) {
         Bytes native = gst_native(2);
         write_file(p, native);
         return Save{native, native};
     },
     Case::KEEP_ALL, "nothing to repair: the file holds only the game's content; left as it is"},
    {"ForeignBytes",
     "s.rp4",
     [](const std::string &p) {
         // Bytes that do not begin like a block are not repair's to remove. This counts as nothing
         // to repair, so the exit code is still EXIT_FINE.
         Bytes native = rp4t::trailing_layout(1), saved = rp4t::concat(native, Bytes(40, 'x'));
         write_file(p, saved);
         return Save{native, saved};
     },
     Case::KEEP_ALL, "nothing to repair: the bytes behind the game's content are not trailmark's"},
};

TEST(Repair, EachFileGetsTheLeastCutThatMakesItLoad) {
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case: the cases reuse the names s.gst and s.rp4, and a backup left
        // by an earlier one would upset the listing and the .bak checks.
        TempDir dir;
        std::string path = dir.file(c.file);
        Save s = c.write(path);
        Outcome r = run({"repair", path});
        ASSERT_EQ(EXIT_FINE, r.code) << r.err;
        EXPECT_EQ("", r.err);
        EXPECT_EQ(1, lines(r.out)) << r.out;
        // Position 0, not merely found: the line has to begin with the path.
        EXPECT_EQ(0u, r.out.find(path + ": ")) << r.out;
        EXPECT_NE(std::string::npos, r.out.find(c.says)) << r.out;
        Bytes now = read_file(path);
        if (c.keeps == Case::KEEP_ALL) {
            EXPECT_EQ(s.saved, now);
            // The listing holds the one file, so neither a backup nor a temporary file was left.
            // The checks after this branch need a backup, so the case ends here.
            EXPECT_EQ((std::set<std::string>{c.file}), listing(dir.path()));
            continue;
        }
        EXPECT_EQ(s.saved, read_file(path + ".bak"));
        if (c.keeps == Case::KEEP_NATIVE) {
            EXPECT_EQ(s.native, now);
        } else {
            /* The block is the plugins' data, byte for byte, and sound. */
            ASSERT_LT(s.native.size(), now.size());
            // Together with the size check above, this shows that something behind native was kept
            // and that no kept byte changed. For the CR LF case, now is saved without its last two
            // bytes.
            EXPECT_EQ(Bytes(s.saved.begin(), s.saved.begin() + (long)now.size()), now);
        }
        /* Afterwards the file is sound: verify says so and exits 0. */
        Outcome after = run({"verify", path});
        EXPECT_EQ(EXIT_FINE, after.code) << after.out << after.err;
        EXPECT_NE(std::string::npos, after.out.find(c.keeps == Case::KEEP_BLOCK ? ": ok: the plugins' data attached "
                                                                                  "to this file is intact (2 sections)"
                                                                                : ": ok: the file holds only the "
                                                                                  "game's content"))
            << after.out;
    }
}

/* verify offers repair for the GST whose block is intact, and says the
   block is kept; strip still goes back to the game's own content. */
TEST(Repair, VerifyOffersItAndStripStillRemovesTheBlock) {
    TempDir dir;
    std::string path = dir.file("career.gst");
    Save s = gst_with_block(path, {'\r', '\n'}, false);
    Outcome v = run({"verify", path});
    // The block itself is intact; the two bytes behind it are enough for the damaged exit code.
    EXPECT_EQ(EXIT_DAMAGED, v.code);
    EXPECT_NE(std::string::npos, v.out.find(path + ": damaged: the plugins' data attached to this file is intact "
                                                   "(2 sections), but the 2 bytes behind it make the game's load "
                                                   "refuse it"))
        << v.out;
    // The command is offered only for a path without characters a shell may act on, so this text
    // relies on the temporary folder's path having none.
    EXPECT_NE(std::string::npos, v.out.find("to repair it, run: trailmark-inspect repair \"" + path +
                                            "\". That removes the 2 bytes behind trailmark's data, keeps the "
                                            "plugins' data and keeps the original as " + path + ".bak"))
        << v.out;
    Outcome strip = run({"strip", "--no-backup", path});
    EXPECT_EQ(EXIT_FINE, strip.code) << strip.err;
    // verify left the file as it was, so strip meets the block and the two bytes behind it, and
    // must remove both.
    EXPECT_EQ(s.native, read_file(path));
}

/* -o writes the repaired copy elsewhere and leaves the save; an OUT that
   exists is left as it is. */
TEST(Repair, ToAnotherFileKeepsTheSaveAndReplacesNothing) {
    TempDir dir;
    std::string path = dir.file("career.gst"), out = dir.file("fixed.gst");
    Save s = gst_with_block(path, {'\r', '\n'}, false);
    Outcome r = run({"repair", path, "-o", out});
    ASSERT_EQ(EXIT_FINE, r.code) << r.err;
    EXPECT_EQ(Bytes(s.saved.begin(), s.saved.end() - 2), read_file(out));
    EXPECT_EQ(s.saved, read_file(path));
    // The number is the size of the whole written file, content and block together, not the size
    // of the block.
    EXPECT_NE(std::string::npos, r.out.find("the game's content and the plugins' data (" +
                                            std::to_string(s.saved.size() - 2) + " bytes) written to " + out))
        << r.out;
    write_file(out, {'o', 'l', 'd'});
    // The first run left the save damaged, so there is again something to write, and the existing
    // OUT is what stops it.
    r = run({"repair", path, "-o", out});
    EXPECT_EQ(EXIT_USAGE, r.code);
    EXPECT_EQ((Bytes{'o', 'l', 'd'}), read_file(out));
    // No backup is made with -o, as the save itself is not touched.
    EXPECT_EQ((std::set<std::string>{"career.gst", "fixed.gst"}), listing(dir.path()));
}

/* Many files in one command: each its line or JSON object, the worst
   exit code; a file that cannot be repaired leaves the others done. */
TEST(Repair, ManyFilesEachReportedTheWorstExitCodeReturned) {
    TempDir dir;
    // One file for each outcome: cut can be repaired, sound needs nothing, odd is five bytes of no
    // known format, and gone is never created.
    std::string cut = dir.file("a.gst"), sound = dir.file("b.rp4"), odd = dir.file("c.rp4"), gone = dir.file("d.rp4");
    Save a = gst_with_block(cut, {'\n'}, false);
    Bytes b = rp4_saved(sound, rp4t::trailing_layout(1), kTwo);
    write_file(odd, Bytes(5, 1));
    Outcome r = run({"repair", "--json", "--no-backup", cut, sound, odd, gone});
    EXPECT_EQ(EXIT_IO, r.code);
    // Compared whole, so the order of the arguments, the layout and the absence of other text on
    // standard output are all fixed. "status" is the state the file was found in and "exit" the
    // result for that file: the first is "damaged" yet exits 0 because it was repaired.
    EXPECT_EQ(std::string("[\n") +
                  "{\"file\": \"" + cut + "\", \"status\": \"damaged\", \"action\": \"removed-trailing\", "
                  "\"removed_bytes\": 1, \"backup\": null, \"exit\": 0},\n"
                  "{\"file\": \"" + sound + "\", \"status\": \"ok\", \"action\": \"none\", \"removed_bytes\": 0, "
                  "\"backup\": null, \"exit\": 0},\n"
                  "{\"file\": \"" + odd + "\", \"status\": \"not-recognised\", \"action\": \"failed\", "
                  "\"removed_bytes\": 0, \"backup\": null, \"exit\": 3},\n"
                  "{\"file\": \"" + gone + "\", \"status\": \"unreadable\", \"action\": \"failed\", "
                  "\"removed_bytes\": 0, \"backup\": null, \"exit\": 4}\n]\n",
              r.out);
    // One line each for odd and gone; failures are told on standard error even with --json.
    EXPECT_EQ(2, lines(r.err)) << r.err;
    EXPECT_EQ(Bytes(a.saved.begin(), a.saved.end() - 1), read_file(cut));
    EXPECT_EQ(b, read_file(sound));
    EXPECT_EQ((std::set<std::string>{"a.gst", "b.rp4", "c.rp4"}), listing(dir.path()));

    /* strip takes many files too, and its JSON names the backup. */
    write_file(cut, a.saved);
    // Without --no-backup this time, so "backup" holds a path where it was null above.
    r = run({"strip", "--json", cut, sound});
    EXPECT_EQ(EXIT_FINE, r.code) << r.err;
    // removed_bytes covers everything behind the game's content: the block and the one newline
    // after it.
    EXPECT_NE(std::string::npos, r.out.find("\"status\": \"damaged\", \"action\": \"removed-block\", "
                                            "\"removed_bytes\": " + std::to_string(a.saved.size() - a.native.size()) +
                                            ", \"backup\": \"" + cut + ".bak\", \"exit\": 0}"))
        << r.out;
    EXPECT_EQ(a.native, read_file(cut));
    // strip removes an intact block as well, where repair left this same file alone.
    EXPECT_EQ(rp4t::trailing_layout(1), read_file(sound));
}

}  // namespace
