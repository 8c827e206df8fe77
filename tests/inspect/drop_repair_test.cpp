/* Saves dropped onto the exe: examined together, a line per verdict at
   the end, and one question before anything is repaired. */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "tests/inspect/inspect_files.h"
#include "tests/inspect/inspect_run.h"
#include "programs/inspect/inspect.h"

using namespace inspect_files;
using rp4t::pattern;

namespace {

const std::vector<Section> kOne = {{"notes", "1.0", 1, pattern(64, 1)}};

/* A folder as a player drops it: a sound save, two that can be repaired
   (one keeps its intact block), one not recognised. */
struct Saves {
    // Must stay the first member: members are initialised in the order declared, and the paths
    // below call dir.file.
    TempDir dir;
    std::string good = dir.file("good.rp4"), crc = dir.file("crc.gst"), padded = dir.file("padded.gst"),
                odd = dir.file("odd.rp4");
    // gst_plain is what crc.gst must become once repaired, gst_block what padded.gst must become;
    // the other three are the files as dropped.
    Bytes good_bytes, crc_bytes, padded_bytes, gst_block, gst_plain = gst_native(2);
    Saves() {
        good_bytes = rp4_saved(good, rp4t::trailing_layout(1), kOne);
        // Writes a sound file at the path of crc.gst only to get its bytes; the damaged version
        // replaces it below.
        gst_block = gst_saved(crc, gst_plain, kOne);
        crc_bytes = gst_block;
        // One flipped bit in the last byte damages the block and leaves the length as it was.
        crc_bytes.back() ^= 1;
        write_file(crc, crc_bytes);
        // The block itself stays intact here, so the smallest repair is to cut the two bytes
        // behind it.
        padded_bytes = rp4t::concat(gst_block, {'\r', '\n'});
        write_file(padded, padded_bytes);
        write_file(odd, pattern(300, 5));
    }
    std::vector<std::string> all() const { return {good, crc, padded, odd}; }
    // The listing is compared as well, so a backup left behind without a yes is caught even when
    // all four files are untouched.
    void unchanged() const {
        EXPECT_EQ(good_bytes, read_file(good));
        EXPECT_EQ(crc_bytes, read_file(crc));
        EXPECT_EQ(padded_bytes, read_file(padded));
        EXPECT_EQ((std::set<std::string>{"good.rp4", "crc.gst", "padded.gst", "odd.rp4"}), listing(dir.path()));
    }
};

// The count of 2 stands for crc.gst and padded.gst in Saves; change the damaged files there and
// this text must follow.
const char kQuestion[] = "\nRepair 2 damaged files? Originals are kept as .bak [y/N] \n";

TEST(DropRepair, EveryVerdictCountedAtTheEndWithTheNamesThatNeedALook) {
    Saves s;
    Dropped d = drop(s.all(), "\n\n");
    // With damaged and unrecognised files in one drop, the unrecognised one decides the exit code.
    EXPECT_EQ(EXIT_UNRECOGNISED, d.code);
    // Searched for as one string, so the summary, its lines and the question must follow each
    // other with nothing in between.
    EXPECT_NE(std::string::npos, d.out.find("\nSummary: 4 files: 1 ok, 2 damaged, 1 not recognised\n"
                                            "  1 ok\n"
                                            "  2 damaged: crc.gst, padded.gst\n"
                                            "  1 not recognised: odd.rp4\n" +
                                            std::string(kQuestion)))
        << d.out;
}

TEST(DropRepair, NothingChangesWithoutAYes) {
    // Anything but a clear yes is a no: a bare Enter, input that ends at once, another word such
    // as ja, or a y that comes second, as in "x y".
    for (const char *keys : {"\n\n", "n\n\n", "no\n\n", "N\n", "  x y\n\n", "", "ja\n\n", "\r\n\r\n"}) {
        SCOPED_TRACE(keys);
        Saves s;
        Dropped d = drop(s.all(), keys);
        EXPECT_NE(std::string::npos, d.out.find(std::string(kQuestion) + "Nothing was changed.\n\nPress Enter to close "
                                                                         "this window.\n"))
            << d.out;
        s.unchanged();
    }
}

TEST(DropRepair, AYesRepairsEachTheLeastWayKeepsTheOriginalsAndWaits) {
    // Case, a leading blank and a carriage return before the line end do not spoil a yes.
    for (const char *keys : {"y\n\n", "Y\r\n\r\n", " yes\n\n"}) {
        SCOPED_TRACE(keys);
        Saves s;
        Dropped d = drop(s.all(), keys);
        // The repairs do not clear the code, since odd.rp4 is still not recognised.
        EXPECT_EQ(EXIT_UNRECOGNISED, d.code) << d.out;
        // The damaged block is removed whole, leaving the game's content, while padded.gst keeps
        // its block and loses only the 2 bytes behind it.
        EXPECT_EQ(s.gst_plain, read_file(s.crc));
        EXPECT_EQ(s.gst_block, read_file(s.padded));
        EXPECT_EQ(s.crc_bytes, read_file(s.crc + ".bak"));
        EXPECT_EQ(s.padded_bytes, read_file(s.padded + ".bak"));
        EXPECT_EQ(s.good_bytes, read_file(s.good));
        EXPECT_EQ((std::set<std::string>{"good.rp4", "crc.gst", "crc.gst.bak", "padded.gst", "padded.gst.bak",
                                         "odd.rp4"}),
                  listing(s.dir.path()));
        EXPECT_NE(std::string::npos, d.out.find(kQuestion + s.crc + ": repaired: removed trailmark's damaged data"))
            << d.out;
        EXPECT_NE(std::string::npos, d.out.find("\n" + s.padded + ": repaired: removed the 2 bytes behind trailmark's "
                                                                  "data"))
            << d.out;
        EXPECT_EQ(std::string::npos, d.out.find("Nothing was changed")) << d.out;
        // Where the prompt must begin to be the very last output: it is 35 characters long, so for
        // 1000 characters of output that is 965.
        size_t end = d.out.size() - std::string("\nPress Enter to close this window.\n").size();
        EXPECT_EQ(end, d.out.rfind("\nPress Enter to close this window.\n")) << d.out;
    }
}

TEST(DropRepair, ADroppedFolderIsReadForItsSavesAndSoundFilesAskNothing) {
    TempDir dir;
    std::string folder = dir.file("Saves");
    ASSERT_EQ(0, mkdir(folder.c_str(), 0755));
    ASSERT_EQ(0, mkdir((folder + "/slot1").c_str(), 0755));
    Bytes good = rp4_saved(folder + "/slot1/a.rp4", rp4t::trailing_layout(1), kOne);
    write_file(folder + "/b.gst", gst_native(1));
    write_file(folder + "/readme.txt", {'x'});
    // One line of input is enough, because without damaged files there is no question and only the
    // closing Enter is read.
    Dropped d = drop({folder}, "\n");
    EXPECT_EQ(EXIT_FINE, d.code);
    EXPECT_NE(std::string::npos, d.out.find(folder + "/b.gst: ok: ")) << d.out;
    EXPECT_NE(std::string::npos, d.out.find(folder + "/slot1/a.rp4: ok: ")) << d.out;
    // The file directly in the folder is reported before the one in its subfolder.
    EXPECT_LT(d.out.find("/b.gst: "), d.out.find("/slot1/a.rp4: "));
    // readme.txt is not counted, and b.gst, though reported as ok, is counted apart because it has
    // no block.
    EXPECT_NE(std::string::npos, d.out.find("Summary: 2 files: 1 ok, 1 with no plugin data\n")) << d.out;
    EXPECT_EQ(std::string::npos, d.out.find("Repair ")) << d.out;
    EXPECT_NE(std::string::npos, d.out.find("Nothing was changed.\n\nPress Enter")) << d.out;
    EXPECT_EQ(1, d.read);
}

}  // namespace
