/* strip never loses a save. The game may save the file at any moment while
   strip runs, in place (from a process of its own, as a game does) or by
   renaming a new file over it; at every platform call strip makes, in
   turn, it does so once, and afterwards every save is whole at FILE or at
   the backup the message names. Also: a file with other names (hard
   links) is refused, -o onto FILE under any spelling is refused, and no
   file strip creates is ever more open than its final permission bits.
   Programs that have the save open: held_save_test.cpp. */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "posix/faults.h"
#include "tests/inspect/game_process.h"
#include "tests/inspect/inspect_files.h"
#include "tests/inspect/inspect_fixture.h"
#include "tests/inspect/inspect_run.h"
#include "tests/inspect/platform_calls.h"
#include "programs/inspect/inspect.h"

using namespace inspect_files;
using rp4t::pattern;

namespace {

class GameSaves : public Inspect {
protected:
    void TearDown() override {
        on_platform_call(nullptr);
        Inspect::TearDown();
    }
};

/* How the game saves: rewriting the file (opening it, from a process of
   its own), or a new file renamed over it. */
enum Save { IN_PLACE, BY_REPLACING };

struct Case {
    const char *label;
    Save save;
    bool no_backup;
};

class AtEveryCall : public GameSaves, public ::testing::WithParamInterface<Case> {};

bool contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

/* What the game writes: the native part and the whole save. */
struct GameSave {
    const char *label;
    Bytes native, saved;
};

TEST_P(AtEveryCall, NoSaveIsLost) {
    const Case &c = GetParam();
    std::string path = dir.file("s.gst"), backup = path + ".bak", scratch = dir.file("scratch.gst");
    Bytes old_native = gst_native(3), old_saved = gst_saved(path, old_native, kTwo);
    std::vector<GameSave> game;
    {
        Bytes more = gst_native(40);
        game.push_back({"more records, other data", more,
                        gst_saved(scratch, more, {{"notes", "1.0", 1, pattern(64, 77)}, kTwo[1]})});
        game.push_back({"another block of the same size", old_native,
                        gst_saved(scratch, old_native, {{"notes", "1.0", 1, pattern(64, 78)}, kTwo[1]})});
        /* Same size, same block, same bytes around the native end: only a
           look at the whole file sees it. */
        Bytes inner = old_native;
        inner[old_native.size() / 2] ^= 0x5A;
        game.push_back({"one byte rewritten in the middle", inner, gst_saved(scratch, inner, kTwo)});
        std::remove(scratch.c_str());
    }
    std::vector<std::string> args = {"strip", path};
    if (c.no_backup) args.insert(args.begin() + 1, "--no-backup");

    unsigned calls = 0;
    write_file(path, old_saved);
    on_platform_call([&] { ++calls; });
    ASSERT_EQ(EXIT_FINE, run(args).code);
    on_platform_call(nullptr);
    ASSERT_GT(calls, 20u);

    int cut_new = 0, saved_over_cut = 0, left = 0, kept_aside = 0, waited = 0;
    for (const GameSave &g : game) {
        for (unsigned at = 1; at <= calls; ++at) {
            SCOPED_TRACE(std::string(g.label) + ", saved at platform call " + std::to_string(at));
            for (const std::string &name : listing(dir.path())) std::remove(dir.file(name).c_str());
            write_file(path, old_saved);
            unsigned seen = 0;
            GameProcess other;
            on_platform_call([&] {
                if (++seen != at) return;
                if (c.save == IN_PLACE) {
                    other.save_in_place(path, g.saved);
                    waited += other.waited();
                    return;
                }
                write_file(scratch, g.saved);
                ASSERT_EQ(0, rename(scratch.c_str(), path.c_str()));
            });
            Outcome r = run(args);
            on_platform_call(nullptr);
            ASSERT_GE(seen, at) << "strip made fewer calls than in the clean run";
            /* A save that waited for strip to let go is made now. */
            ASSERT_TRUE(other.finish()) << "the game's save failed";

            std::set<std::string> names = listing(dir.path());
            Bytes now = names.count("s.gst") ? read_file(path) : Bytes{};
            Bytes aside = names.count("s.gst.bak") ? read_file(backup) : Bytes{};
            names.erase("s.gst");
            names.erase("s.gst.bak");
            EXPECT_TRUE(names.empty()) << "left behind: " << *names.begin();
            if (r.code == EXIT_FINE) {
                EXPECT_EQ(1, lines(r.out)) << r.out;
                EXPECT_EQ("", r.err);
                Bytes kept_old = c.no_backup ? Bytes{} : old_saved;
                /* The game saved at some moment, so the original alone cut
                   would mean its save was lost. */
                if (now == g.native && aside == (c.no_backup ? Bytes{} : g.saved)) {
                    /* The game saved before strip looked: strip cut that save. */
                    ++cut_new;
                } else {
                    /* The game saved over the stripped file once it was in place. */
                    ++saved_over_cut;
                    EXPECT_EQ(g.saved, now);
                    EXPECT_EQ(kept_old, aside);
                }
                if (!c.no_backup) EXPECT_TRUE(contains(r.out, "The original is kept as " + backup)) << r.out;
            } else {
                /* Caught after the move aside or at the second look (4), or
                   seen half-written at the first (3). */
                EXPECT_TRUE(r.code == EXIT_IO || r.code == EXIT_UNRECOGNISED) << r.err;
                EXPECT_EQ(1, lines(r.err)) << r.err;
                EXPECT_EQ("", r.out);
                /* The game's save is FILE; the original, unless the game
                   saved over it in place, is the backup, and the line
                   says so. */
                EXPECT_EQ(g.saved, now) << r.err;
                if (!aside.empty()) {
                    ++kept_aside;
                    EXPECT_EQ(old_saved, aside);
                    EXPECT_TRUE(contains(r.err, "kept as " + backup)) << r.err;
                } else {
                    ++left;
                    EXPECT_TRUE(contains(r.err, "left as it is")) << r.err;
                }
            }
        }
    }
    /* Every way it can go was seen. */
    EXPECT_GT(cut_new, 0);
    EXPECT_GT(saved_over_cut, 0);
    EXPECT_GT(left, 0);
    EXPECT_GT(kept_aside, 0);
    /* In place, the game's open waited while strip held the file. */
    if (c.save == IN_PLACE) EXPECT_GT(waited, 0);
    RecordProperty("calls", (int)calls);
}

INSTANTIATE_TEST_SUITE_P(Game, AtEveryCall,
                         ::testing::Values(Case{"InPlace", IN_PLACE, false}, Case{"ByReplacing", BY_REPLACING, false},
                                           Case{"InPlaceNoBackup", IN_PLACE, true},
                                           Case{"ByReplacingNoBackup", BY_REPLACING, true}),
                         [](const auto &info) { return std::string(info.param.label); });

/* A save with a second name: replacing one name would leave the other on
   the original, so strip refuses it and touches neither. -o is fine. */
TEST_F(GameSaves, AFileWithOtherNamesIsRefused) {
    std::string path = dir.file("s.gst"), other = dir.file("other.gst"), out = dir.file("out.gst");
    Bytes native = gst_native(2), saved = gst_saved(path, native, kTwo);
    ASSERT_EQ(0, link(path.c_str(), other.c_str()));
    for (const std::string &name : {path, other}) {
        Outcome r = run({"strip", name});
        EXPECT_EQ(EXIT_USAGE, r.code);
        EXPECT_EQ(1, lines(r.err));
        EXPECT_TRUE(contains(r.err, name + ": has 2 names (hard links)")) << r.err;
    }
    EXPECT_EQ(saved, read_file(path));
    EXPECT_EQ((std::set<std::string>{"s.gst", "other.gst"}), listing(dir.path()));
    EXPECT_EQ(EXIT_FINE, run({"strip", path, "-o", out}).code);
    EXPECT_EQ(native, read_file(out));
    EXPECT_EQ(saved, read_file(other));
}

/* -o onto FILE itself, spelled any way or reached by another name: the
   save would be replaced with no backup. Refused; FILE as it was. */
TEST_F(GameSaves, OutputOntoTheFileItselfIsRefused) {
    std::string path = dir.file("a.gst");
    Bytes saved = gst_saved(path, gst_native(2), kTwo);
    ASSERT_EQ(0, symlink(path.c_str(), dir.file("sym").c_str()));
    ASSERT_EQ(0, link(path.c_str(), dir.file("hard").c_str()));
    ASSERT_EQ(0, chdir(dir.path().c_str()));
    std::string folder = dir.path().substr(dir.path().rfind('/') + 1);
    for (const std::string &out : {path, std::string("a.gst"), std::string("./a.gst"),
                                   dir.path() + "/../" + folder + "/a.gst", dir.file("sym"), dir.file("hard")}) {
        Outcome r = run({"strip", path, "-o", out});
        EXPECT_EQ(EXIT_USAGE, r.code) << out;
        EXPECT_EQ(1, lines(r.err)) << r.err;
        EXPECT_TRUE(contains(r.err, out + ": is the file being stripped")) << r.err;
        EXPECT_EQ(saved, read_file(path)) << out;
    }
    EXPECT_EQ(0, chdir("/"));
    EXPECT_EQ((std::set<std::string>{"a.gst", "sym", "hard"}), listing(dir.path()));
}

/* At every call, every file in the folder is no more open than it ends
   up: the copy of a 0600 save is never readable by others, not even just
   after it is created. */
TEST_F(GameSaves, NewFilesAreCreatedWithTheirFinalPermissions) {
    struct {
        mode_t save;
        std::vector<std::string> args; /* "@" the save, "#" the output */
    } cases[] = {{0600, {"strip", "@"}}, {0640, {"strip", "@", "-o", "#"}}, {0600, {"extract", "@", "notes", "-o", "#"}}};
    mode_t before = umask(022);
    for (auto &c : cases) {
        SCOPED_TRACE(c.args[0] + " " + std::to_string(c.args.size()));
        for (const std::string &name : listing(dir.path())) std::remove(dir.file(name).c_str());
        std::string save = dir.file("s.gst"), out = dir.file("out");
        gst_saved(save, gst_native(1), kTwo);
        ASSERT_EQ(0, chmod(save.c_str(), c.save));
        mode_t allowed = c.args[0] == "extract" ? 0644 : c.save;
        std::vector<std::string> args = c.args;
        for (auto &a : args) a = a == "@" ? save : a == "#" ? out : a;
        int looked = 0;
        on_platform_call([&] {
            for (const std::string &name : listing(dir.path())) {
                struct stat st;
                if (lstat(dir.file(name).c_str(), &st) != 0) continue;
                EXPECT_EQ(0u, st.st_mode & 07777 & ~allowed) << name << " is " << std::oct << (st.st_mode & 07777);
                ++looked;
            }
        });
        EXPECT_EQ(EXIT_FINE, run(args).code);
        on_platform_call(nullptr);
        EXPECT_GT(looked, 10);
    }
    umask(before);
}

}  // namespace
