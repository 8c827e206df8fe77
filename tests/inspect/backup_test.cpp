/* strip keeps the original beside the file, under the first free name,
   and says where; --no-backup and -o keep none. */
#include <gtest/gtest.h>

#include <cstdio>

#include "tests/inspect/inspect_files.h"
#include "tests/inspect/inspect_run.h"
#include "programs/inspect/inspect.h"

using namespace inspect_files;
using rp4t::pattern;

namespace {

// One section with 300 bytes of data, small enough to keep the files short; both tests here that
// need a block build it from this.
const std::vector<Section> kOne = {{"notes", "1.0", 1, pattern(300, 4)}};

// The kept name is the lowest free one, not one past the highest: with s.rp4.bak, s.rp4.2.bak and
// s.rp4.4.bak there, the gap at s.rp4.3.bak is filled. Under --no-backup the names already taken
// make no difference.
TEST(Backup, TheOriginalIsKeptUnderTheFirstFreeName) {
    struct {
        std::vector<std::string> taken; /* names there before */
        std::vector<std::string> options;
        const char *kept;               /* null: no backup */
    } cases[] = {
        {{}, {}, "s.rp4.bak"},
        {{"s.rp4.bak"}, {}, "s.rp4.2.bak"},
        {{"s.rp4.bak", "s.rp4.2.bak", "s.rp4.4.bak"}, {}, "s.rp4.3.bak"},
        {{}, {"--no-backup"}, nullptr},
        {{"s.rp4.bak"}, {"--no-backup"}, nullptr},
    };
    for (auto &c : cases) {
        TempDir dir;
        std::string save = dir.file("s.rp4");
        Bytes native = rp4t::trailing_layout(2);
        /* Bytes behind the block, which the backup keeps too. */
        Bytes saved = rp4t::concat(rp4_saved(save, native, kOne), Bytes(17, 0xEE));
        // rp4_saved has already written the file without the 17 extra bytes, so it is written
        // again with them; otherwise saved would not match what strip reads.
        write_file(save, saved);
        // Grows into the exact folder listing expected at the end, so a stray file fails the test
        // as surely as a missing backup.
        std::set<std::string> before = {"s.rp4"};
        for (auto &t : c.taken) {
            write_file(dir.file(t), {'o', 'l', 'd'});
            before.insert(t);
        }
        std::vector<std::string> args = c.options;
        // The command goes in front of the options and the path last, as in: strip --no-backup
        // s.rp4.
        args.insert(args.begin(), "strip");
        args.push_back(save);
        Outcome r = run(args);
        ASSERT_EQ(EXIT_FINE, r.code) << r.err;
        EXPECT_EQ(native, read_file(save));
        EXPECT_EQ(1, lines(r.out)) << r.out;
        // The count covers all that strip cut off, the block and the 17 bytes behind it, hence the
        // difference of the two sizes.
        EXPECT_EQ(0u, r.out.find(save + ": removed trailmark's data (" +
                                 std::to_string(saved.size() - native.size()) + " bytes"))
            << r.out;
        std::set<std::string> after = before;
        if (c.kept != nullptr) {
            after.insert(c.kept);
            EXPECT_EQ(saved, read_file(dir.file(c.kept)));
            EXPECT_NE(std::string::npos, r.out.find("The original is kept as " + dir.file(c.kept))) << r.out;
        } else {
            EXPECT_NE(std::string::npos, r.out.find("No backup kept (--no-backup)")) << r.out;
        }
        // Backups from earlier runs must survive with their old content.
        for (auto &t : c.taken) EXPECT_EQ((Bytes{'o', 'l', 'd'}), read_file(dir.file(t))) << t;
        EXPECT_EQ(after, listing(dir.path()));
    }
}

TEST(Backup, NoneWhenNothingIsWrittenOverTheFile) {
    TempDir dir;
    std::string save = dir.file("s.gst"), plain = dir.file("plain.gst"), out = dir.file("out.gst");
    Bytes native = gst_native(2), saved = gst_saved(save, native, kOne);
    write_file(plain, native);
    Outcome r = run({"strip", save, "-o", out});
    EXPECT_EQ(EXIT_FINE, r.code) << r.err;
    EXPECT_EQ(save + ": the game's content (" + std::to_string(native.size()) + " bytes) written to " + out + "; " +
                  save + " is unchanged\n",
              r.out);
    // A file with no block is a success too, and leaves neither a backup nor a changed file.
    r = run({"strip", plain});
    EXPECT_EQ(EXIT_FINE, r.code);
    EXPECT_NE(std::string::npos, r.out.find("nothing to remove")) << r.out;
    EXPECT_EQ((std::set<std::string>{"s.gst", "plain.gst", "out.gst"}), listing(dir.path()));
    EXPECT_EQ(saved, read_file(save));
    EXPECT_EQ(native, read_file(plain));
}

TEST(Backup, NoBackupGoesWithStripAndRepairOnly) {
    // The first list names its type because the loop deduces the element type from it; bare braces
    // have none. No file f is made, so a usage code also shows that the option is refused before
    // the file matters.
    for (std::vector<std::string> args : {std::vector<std::string>{"--no-backup", "f"}, {"verify", "--no-backup", "f"},
                                          {"extract", "--no-backup", "f", "n"}}) {
        Outcome r = run(args);
        EXPECT_EQ(EXIT_USAGE, r.code);
        EXPECT_NE(std::string::npos, r.err.find("--no-backup goes with strip and repair only")) << r.err;
    }
}

}  // namespace
