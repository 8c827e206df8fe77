/* strip and extract -o write no file but their own: a link put at the
   name of the file they create sends no byte elsewhere and never takes the
   save's place; a copy is no setuid or setgid file (the backup, being the
   original itself, keeps its mode); a link given to strip,
   a FIFO or a folder is refused without waiting. */
#include <gtest/gtest.h>

#include <algorithm>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>

#include "posix/faults.h"
#include "tests/inspect/inspect_files.h"
#include "tests/inspect/inspect_run.h"
#include "tests/inspect/platform_calls.h"
#include "programs/inspect/inspect.h"
#include "programs/inspect/out_file.h"

using namespace inspect_files;
using rp4t::pattern;

namespace {

const std::vector<Section> kTwo = {{"notes", "1.0", 1, pattern(64, 1)},
                                   {"ghost.lap-times", "2.3.4", 7, pattern(1000, 2)}};
const Bytes kPrecious = {'p', 'r', 'e', 'c', 'i', 'o', 'u', 's'};

std::function<void()> on_call;
void observe() {
    if (on_call) on_call();
}

bool is_link(const std::string &path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

class SafeWrite : public ::testing::Test {
protected:
    TempDir dir;
    void TearDown() override {
        on_call = nullptr;
        on_platform_call(nullptr);
        k32_set_observer(nullptr);
        k32_reset_faults();
        alarm(0);
    }
};

/* Which file the attacker goes for: the temporary file beside the target,
   or the backup, which is the original itself moved aside. */
struct Swap {
    const char *label;
    std::vector<std::string> args; /* "@" is the save, "#" the output */
    bool (*targeted)(const std::string &name);
    bool original; /* the file moved away is the save itself */
    /* The moments: every platform call, the C library's renames and stats
       included, or (-o --force) the stand-in's calls only: OUT is then
       replaced by a rename by name, and on Linux a link put at the
       temporary name just before that rename would be renamed to OUT (never
       written through). Without --force a new OUT is put in place by its
       descriptor, as in place. */
    bool every_call;
};

class LinkAtTheName : public SafeWrite, public ::testing::WithParamInterface<Swap> {};

/* At every platform call in turn, the file the tool has just made is moved
   away and a link to another file put at its name. */
TEST_P(LinkAtTheName, SendsNoByteElsewhereAndNeverReplacesTheSave) {
    const Swap &c = GetParam();
    std::string save = dir.file("s.gst"), victim = dir.file("victim"), output = dir.file("out.bin");
    Bytes native = gst_native(3), saved = gst_saved(save, native, kTwo);
    auto args = [&] {
        std::vector<std::string> a = c.args;
        for (auto &s : a) s = s == "@" ? save : s == "#" ? output : s;
        return a;
    };
    bool to_output = std::find(c.args.begin(), c.args.end(), "#") != c.args.end();
    unsigned calls = 0;
    on_call = [&] { ++calls; };
    if (c.every_call)
        on_platform_call(observe);
    else
        k32_set_observer(observe);
    ASSERT_EQ(EXIT_FINE, run(args()).code);
    int swapped = 0, caught = 0;
    for (unsigned at = 1; at <= calls; ++at) {
        SCOPED_TRACE("at platform call " + std::to_string(at));
        for (const std::string &name : listing(dir.path()))
            if (name != "victim") std::remove(dir.file(name).c_str());
        write_file(save, saved);
        write_file(victim, kPrecious);
        unsigned seen = 0;
        bool done = false;
        on_call = [&] {
            if (++seen < at || done) return;
            for (const std::string &name : listing(dir.path())) {
                if (!c.targeted(name) || is_link(dir.file(name))) continue;
                ASSERT_EQ(0, rename(dir.file(name).c_str(), dir.file("moved-away").c_str()));
                ASSERT_EQ(0, symlink(victim.c_str(), dir.file(name).c_str()));
                done = true;
                ++swapped;
            }
        };
        Outcome r = run(args());
        EXPECT_EQ(kPrecious, read_file(victim)) << r.err;
        EXPECT_FALSE(is_link(save));
        Bytes now = listing(dir.path()).count("s.gst") ? read_file(save) : Bytes{};
        /* Moving the original away takes it where the attacker put it;
           strip then neither follows the link nor puts it at FILE. */
        bool taken = c.original && done && now.empty() && read_file(dir.file("moved-away")) == saved;
        EXPECT_TRUE(now == saved || (now == native && r.code == EXIT_FINE) || taken) << r.err;
        EXPECT_FALSE(is_link(output));
        if (r.code != EXIT_FINE) {
            EXPECT_EQ(EXIT_IO, r.code) << r.out;
            EXPECT_EQ(1, lines(r.err)) << r.err;
            EXPECT_TRUE(now == saved || taken) << r.err;
        }
        /* A swap once the tool is done (a last heap call) is not its to see. */
        if (done && r.code == EXIT_IO) ++caught;
        /* In place, nothing goes by the temporary file's name once it is
           created: the new file is put in place by its descriptor, and a
           swap is passed by. */
        if (done && c.every_call && !c.original) {
            EXPECT_EQ(EXIT_FINE, r.code) << r.err;
            if (to_output)
                EXPECT_EQ(c.args[0] == "extract" ? kTwo[0].data : native, read_file(output));
            else
                EXPECT_EQ(native, now);
        }
    }
    EXPECT_GT(swapped, 2);
    /* -o renames by name, after a look: swaps there are caught. */
    if (!c.every_call) EXPECT_GT(caught, 2);
    RecordProperty("swapped", swapped);
}

bool temporary(const std::string &name) { return name.rfind(OUT_FILE_TEMP_PREFIX, 0) == 0; }
bool backup(const std::string &name) { return name == "s.gst.bak"; }

INSTANTIATE_TEST_SUITE_P(
    Names, LinkAtTheName,
    ::testing::Values(Swap{"StripTemporary", {"strip", "@"}, temporary, false, true},
                      Swap{"StripBackup", {"strip", "@"}, backup, true, true},
                      Swap{"StripToNewOutput", {"strip", "@", "-o", "#"}, temporary, false, true},
                      Swap{"ExtractToNewOutput", {"extract", "@", "notes", "-o", "#"}, temporary, false, true},
                      Swap{"StripToOutput", {"strip", "@", "-o", "#", "--force"}, temporary, false, false},
                      Swap{"ExtractToOutput", {"extract", "@", "notes", "-o", "#", "--force"}, temporary, false,
                           false}),
    [](const auto &info) { return std::string(info.param.label); });

TEST_F(SafeWrite, ALinkPlantedAtTheBackupNameIsPassedBy) {
    std::string save = dir.file("s.gst"), victim = dir.file("victim");
    Bytes saved = gst_saved(save, gst_native(2), kTwo);
    write_file(victim, kPrecious);
    ASSERT_EQ(0, symlink(victim.c_str(), (save + ".bak").c_str()));
    Outcome r = run({"strip", save});
    EXPECT_EQ(EXIT_FINE, r.code) << r.err;
    EXPECT_EQ(kPrecious, read_file(victim));
    EXPECT_EQ(saved, read_file(save + ".2.bak"));
    EXPECT_NE(std::string::npos, r.out.find(save + ".2.bak")) << r.out;
}

TEST_F(SafeWrite, CopiesTakeThePermissionBitsOnly) {
    struct {
        mode_t mode, kept;
    } cases[] = {{06755, 0755}, {04700, 0700}, {02640, 0640}, {01777, 0777}, {0604, 0604}};
    for (auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.mode));
        std::string save = dir.file("p.gst");
        gst_saved(save, gst_native(1), kTwo);
        ASSERT_EQ(0, chmod(save.c_str(), c.mode));
        ASSERT_EQ(EXIT_FINE, run({"strip", save}).code);
        struct stat st, bak;
        ASSERT_EQ(0, stat(save.c_str(), &st));
        ASSERT_EQ(0, stat((save + ".bak").c_str(), &bak));
        EXPECT_EQ(c.kept, st.st_mode & 07777);
        EXPECT_EQ(c.mode, bak.st_mode & 07777) << "the backup is the original itself, not a copy";
        std::remove(save.c_str());
        std::remove((save + ".bak").c_str());
    }
}

/* strip on a link would put a plain file in place of the link and leave
   the save it points to as it was: it refuses, and names the target. */
TEST_F(SafeWrite, StripRefusesALinkAndNamesWhereItPoints) {
    std::string save = dir.file("real.gst"), link = dir.file("link.gst");
    Bytes saved = gst_saved(save, gst_native(2), kTwo);
    ASSERT_EQ(0, symlink(save.c_str(), link.c_str()));
    Outcome r = run({"strip", link});
    EXPECT_EQ(EXIT_USAGE, r.code);
    EXPECT_EQ(1, lines(r.err));
    EXPECT_NE(std::string::npos, r.err.find("is a link to " + save)) << r.err;
    EXPECT_TRUE(is_link(link));
    EXPECT_EQ(saved, read_file(save));
    EXPECT_EQ((std::set<std::string>{"real.gst", "link.gst"}), listing(dir.path()));
    /* Reading through a link is fine, and so is -o, which leaves FILE. */
    EXPECT_EQ(EXIT_FINE, run({"verify", link}).code);
    EXPECT_EQ(EXIT_FINE, run({"strip", link, "-o", dir.file("copy.gst")}).code);
    EXPECT_EQ(gst_native(2), read_file(dir.file("copy.gst")));
    EXPECT_EQ(saved, read_file(save));
    std::remove(dir.file("copy.gst").c_str());
    /* -o OUT at a link is an existing OUT: refused; with --force the link
       is replaced, not what it points to. */
    std::string victim = dir.file("victim"), out = dir.file("out.gst");
    write_file(victim, kPrecious);
    ASSERT_EQ(0, symlink(victim.c_str(), out.c_str()));
    EXPECT_EQ(EXIT_USAGE, run({"strip", save, "-o", out}).code);
    EXPECT_TRUE(is_link(out));
    EXPECT_EQ(EXIT_FINE, run({"strip", save, "-o", out, "--force"}).code);
    EXPECT_EQ(kPrecious, read_file(victim));
    EXPECT_FALSE(is_link(out));
}

/* A save in a folder that is a link is no link: -o writes OUT and leaves
   the save and the link; in place it is stripped where it stands, its
   backup beside it. */
TEST_F(SafeWrite, ASaveReachedThroughALinkedFolderIsNoLink) {
    std::string real = dir.file("real"), through = dir.file("through");
    ASSERT_EQ(0, mkdir(real.c_str(), 0700));
    ASSERT_EQ(0, symlink(real.c_str(), through.c_str()));
    Bytes native = gst_native(2), saved = gst_saved(real + "/s.gst", native, kTwo);
    std::string out = dir.file("out.gst");
    Outcome r = run({"strip", through + "/s.gst", "-o", out});
    EXPECT_EQ(EXIT_FINE, r.code) << r.err;
    EXPECT_EQ(native, read_file(out));
    EXPECT_EQ(saved, read_file(real + "/s.gst"));
    EXPECT_EQ((std::set<std::string>{"s.gst"}), listing(real));
    r = run({"strip", through + "/s.gst"});
    EXPECT_EQ(EXIT_FINE, r.code) << r.err;
    EXPECT_EQ(native, read_file(real + "/s.gst"));
    EXPECT_EQ(saved, read_file(real + "/s.gst.bak"));
    EXPECT_TRUE(is_link(through));
    EXPECT_EQ((std::set<std::string>{"real", "through", "out.gst"}), listing(dir.path()));
}

/* A FIFO named like a save would block the open until a writer came. */
TEST_F(SafeWrite, FifosAndFoldersAreRefusedWithoutWaiting) {
    std::string fifo = dir.file("pipe.rp4"), folder = dir.file("folder.gst");
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    ASSERT_EQ(0, mkdir(folder.c_str(), 0700));
    alarm(60); /* a hang ends the test program */
    struct {
        std::string path;
        const char *said;
    } kinds[] = {{fifo, "is not a plain file"}, {folder, "is a folder"}};
    for (auto &k : kinds) {
        for (std::vector<std::string> args : {std::vector<std::string>{k.path}, {"verify", k.path},
                                              {"extract", k.path, "notes"}, {"strip", k.path}}) {
            Outcome r = run(args);
            EXPECT_EQ(EXIT_IO, r.code) << args[0];
            EXPECT_EQ(1, lines(r.err)) << r.err;
            EXPECT_NE(std::string::npos, r.err.find(k.path + ": " + k.said)) << r.err;
        }
    }
    /* A FIFO put in the save's place between the look at the path and the
       open: the open itself does not wait. */
    std::string save = dir.file("s.gst");
    gst_saved(save, gst_native(1), kTwo);
    bool fired = false;
    on_call = [&] {
        if (fired) return;
        fired = true;
        std::remove(save.c_str());
        mkfifo(save.c_str(), 0600);
    };
    k32_set_observer(observe);
    Outcome r = run({"verify", save});
    EXPECT_EQ(EXIT_IO, r.code);
    EXPECT_NE(std::string::npos, r.err.find(save + ": cannot open: ")) << r.err;
    alarm(0);
}

}  // namespace
