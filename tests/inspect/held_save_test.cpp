/* strip holds the save against other programs (Linux: a write lease). A
   game that has the save open is refused, whatever it writes meanwhile; a
   program that opens the original while strip runs, by any name, finds
   it back at FILE when strip lets go, or the line says where it is; a
   file that cannot be held is left as it is. The game saving from a
   process of its own at every call: game_saves_test.cpp. */
#include <gtest/gtest.h>

#include <errno.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "tests/inspect/game_process.h"
#include "tests/inspect/inspect_files.h"
#include "tests/inspect/inspect_fixture.h"
#include "tests/inspect/inspect_run.h"
#include "tests/inspect/platform_calls.h"
#include "programs/inspect/inspect.h"

using namespace inspect_files;

namespace {

class HeldSave : public Inspect {
protected:
    void TearDown() override {
        on_platform_call(nullptr);
        fail_lease_requests(0);
        Inspect::TearDown();
    }
};

bool contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

/* A game that has the save open when strip starts writes it at any
   moment, at every platform call in turn or after strip: strip cannot
   hold the file, refuses without changing anything, and every write lands
   in FILE. */
class HeldOpen : public HeldSave, public ::testing::WithParamInterface<bool> {};

TEST_P(HeldOpen, IsRefusedAndTheGameSavesInFile) {
    std::string path = dir.file("s.gst");
    Bytes old_saved = gst_saved(path, gst_native(3), kTwo), new_saved = gst_saved(dir.file("n"), gst_native(9), kTwo);
    std::remove(dir.file("n").c_str());
    std::vector<std::string> args = {"strip", path};
    if (GetParam()) args.insert(args.begin() + 1, "--no-backup");
    unsigned calls = 0;
    {
        GameProcess game;
        game.hold_open(path, new_saved);
        on_platform_call([&] { ++calls; });
        EXPECT_EQ(EXIT_IO, run(args).code);
        on_platform_call(nullptr);
    }
    /* At least the look at the path, the open and the lease request. */
    ASSERT_GE(calls, 3u);
    for (unsigned at = 1; at <= calls + 1; ++at) {
        SCOPED_TRACE("the game saves at platform call " + std::to_string(at));
        write_file(path, old_saved);
        GameProcess game;
        game.hold_open(path, new_saved);
        unsigned seen = 0;
        on_platform_call([&] {
            if (++seen == at) game.save_held();
        });
        Outcome r = run(args);
        on_platform_call(nullptr);
        if (seen < at) game.save_held();
        EXPECT_TRUE(game.finish());
        EXPECT_EQ(EXIT_IO, r.code);
        EXPECT_EQ("", r.out);
        EXPECT_EQ(1, lines(r.err));
        EXPECT_TRUE(contains(r.err, path + ": is open in another program (is it still running?); left as it is"))
            << r.err;
        EXPECT_EQ(new_saved, read_file(path));
        EXPECT_EQ(std::set<std::string>{"s.gst"}, listing(dir.path()));
    }
}

INSTANTIATE_TEST_SUITE_P(Game, HeldOpen, ::testing::Values(false, true),
                         [](const auto &info) { return std::string(info.param ? "NoBackup" : "Backup"); });

/* Saves dropped onto the exe while the game has one open: the yes leaves
   that one as it is, repairs the other, and the window says to close the
   game first. */
TEST_F(HeldSave, ADroppedSaveTheGameHasOpenIsLeftAndTheWindowSaysCloseTheGame) {
    std::string path = dir.file("s.gst"), other = dir.file("t.gst");
    Bytes saved = gst_saved(path, gst_native(3), kTwo);
    Bytes damaged = saved;
    damaged.back() ^= 1;
    write_file(path, damaged);
    write_file(other, damaged);
    GameProcess game;
    game.hold_open(path, saved);
    Dropped d = drop({path, other}, "y\n\n");
    EXPECT_TRUE(game.finish());
    EXPECT_EQ(EXIT_IO, d.code);
    EXPECT_TRUE(contains(d.out, path + ": is open in another program")) << d.out;
    EXPECT_TRUE(contains(d.out, "\nA file the game has open cannot be repaired: close the game, then drop the file "
                                "again.\n"))
        << d.out;
    EXPECT_EQ(damaged, read_file(path));
    EXPECT_EQ(gst_native(3), read_file(other));
    EXPECT_EQ((std::set<std::string>{"s.gst", "t.gst", "t.gst.bak"}), listing(dir.path()));
}

/* A program that opens the original by its backup name while strip runs
   (a file manager, a backup tool) waits for strip to let go and then
   writes the file it opened, wherever it stands: strip puts the original
   back at FILE first, also after the new file is in place, and what the
   program writes is FILE. Once strip is done with its checks, the backup
   is the program's to write, or gone with --no-backup. */
TEST_F(HeldSave, AProgramOpeningTheBackupFindsTheOriginalBackAtFile) {
    std::string path = dir.file("s.gst"), backup = path + ".bak";
    Bytes old_native = gst_native(3), old_saved = gst_saved(path, old_native, kTwo);
    Bytes new_saved = gst_saved(dir.file("n"), gst_native(9), kTwo);
    for (bool no_backup : {false, true}) {
        std::vector<std::string> args = {"strip", path};
        if (no_backup) args.insert(args.begin() + 1, "--no-backup");
        unsigned calls = 0;
        write_file(path, old_saved);
        on_platform_call([&] { ++calls; });
        ASSERT_EQ(EXIT_FINE, run(args).code);
        on_platform_call(nullptr);
        int opened = 0, put_back = 0, put_back_after_placing = 0;
        for (unsigned at = 1; at <= calls; ++at) {
            SCOPED_TRACE(std::string(no_backup ? "--no-backup, " : "") + "opened at platform call " +
                         std::to_string(at));
            for (const std::string &name : listing(dir.path())) std::remove(dir.file(name).c_str());
            write_file(path, old_saved);
            GameProcess other;
            unsigned seen = 0;
            bool waited = false, placed = false;
            on_platform_call([&] {
                if (++seen != at || !file_exists(backup)) return;
                placed = file_exists(path); /* the new file, beside the original aside */
                other.save_in_place(backup, new_saved);
                waited = other.waited();
            });
            Outcome r = run(args);
            on_platform_call(nullptr);
            ASSERT_TRUE(other.finish());
            if (!waited) continue;
            ++opened;
            if (r.code == EXIT_FINE) {
                /* Opened once strip was done with the file. */
                EXPECT_EQ(old_native, read_file(path));
                if (!no_backup) EXPECT_EQ(new_saved, read_file(backup));
                continue;
            }
            ++put_back;
            put_back_after_placing += placed;
            EXPECT_EQ(EXIT_IO, r.code);
            EXPECT_EQ(1, lines(r.err));
            EXPECT_TRUE(contains(r.err, path + ": was opened by another program while being stripped (is it still "
                                               "running?); left as it is"))
                << r.err;
            EXPECT_EQ(new_saved, read_file(path));
            EXPECT_EQ(std::set<std::string>{"s.gst"}, listing(dir.path()));
        }
        EXPECT_GT(put_back, 0);
        EXPECT_GT(put_back_after_placing, 0);
        RecordProperty(no_backup ? "opened_no_backup" : "opened", opened);
    }
    std::remove(dir.file("n").c_str());
}

/* The same, while the game also saves by renaming a new file over FILE
   once the stripped file is there: the original cannot go back, and the
   line says where it is, with what the program wrote. */
TEST_F(HeldSave, AProgramOpeningTheBackupWhileTheGameReplacesFileIsNamed) {
    std::string path = dir.file("s.gst"), backup = path + ".bak", scratch = dir.file("scratch");
    Bytes old_saved = gst_saved(path, gst_native(3), kTwo), opened_saved = gst_saved(scratch, gst_native(9), kTwo);
    Bytes game_saved = gst_saved(scratch, gst_native(12), kTwo);
    std::remove(scratch.c_str());
    for (bool no_backup : {false, true}) {
        SCOPED_TRACE(no_backup ? "--no-backup" : "with a backup");
        write_file(path, old_saved);
        GameProcess other;
        bool done = false;
        on_platform_call([&] {
            if (done || !file_exists(backup) || !file_exists(path)) return;
            done = true;
            other.save_in_place(backup, opened_saved);
            EXPECT_TRUE(other.waited());
            write_file(scratch, game_saved);
            ASSERT_EQ(0, rename(scratch.c_str(), path.c_str()));
        });
        Outcome r = run(no_backup ? std::vector<std::string>{"strip", "--no-backup", path}
                                  : std::vector<std::string>{"strip", path});
        on_platform_call(nullptr);
        ASSERT_TRUE(other.finish());
        ASSERT_TRUE(done);
        EXPECT_EQ(EXIT_IO, r.code);
        EXPECT_EQ(1, lines(r.err));
        EXPECT_TRUE(contains(r.err, path + ": was opened by another program while being stripped (is it still "
                                           "running?), and writes the original, kept as " + backup))
            << r.err;
        EXPECT_TRUE(contains(r.err, "put that file back as " + path)) << r.err;
        EXPECT_EQ(game_saved, read_file(path));
        EXPECT_EQ(opened_saved, read_file(backup));
        EXPECT_EQ((std::set<std::string>{"s.gst", "s.gst.bak"}), listing(dir.path()));
        std::remove(backup.c_str());
    }
}

/* Where the file cannot be held against other programs (a file system
   without leases, a save of another user's, a file someone has open),
   strip refuses rather than race, and changes nothing; -o, which leaves
   FILE alone, needs no hold. The lease request made to fail. */
TEST_F(HeldSave, AFileThatCannotBeHeldIsLeftAsItIs) {
    std::string path = dir.file("s.gst"), out = dir.file("out.gst");
    Bytes native = gst_native(2), saved = gst_saved(path, native, kTwo);
    struct {
        int err;
        std::string said;
    } cases[] = {{EINVAL, ": cannot be held against other programs (a write lease, fcntl F_SETLEASE): Invalid "
                          "argument (errno 22); left as it is, since a program could save it unseen meanwhile: "
                          "give -o OUT"},
                 {EACCES, ": cannot be held against other programs (a write lease, fcntl F_SETLEASE): Permission "
                          "denied (errno 13); left as it is"},
                 {EAGAIN, ": is open in another program (is it still running?); left as it is"}};
    for (auto &c : cases) {
        for (bool no_backup : {false, true}) {
            SCOPED_TRACE(c.said + (no_backup ? ", --no-backup" : ""));
            fail_lease_requests(c.err);
            Outcome r = run(no_backup ? std::vector<std::string>{"strip", "--no-backup", path}
                                      : std::vector<std::string>{"strip", path});
            EXPECT_EQ(EXIT_IO, r.code);
            EXPECT_EQ(1, lines(r.err));
            EXPECT_TRUE(contains(r.err, path + c.said)) << r.err;
            EXPECT_EQ(saved, read_file(path));
            EXPECT_EQ(std::set<std::string>{"s.gst"}, listing(dir.path()));
            EXPECT_EQ(EXIT_FINE, run({"strip", path, "-o", out}).code);
            EXPECT_EQ(native, read_file(out));
            EXPECT_EQ(saved, read_file(path));
            std::remove(out.c_str());
        }
    }
}

/* The same for real: a save of another user's, in a folder anyone may
   write. The system refuses the lease to anyone but the file's owner. */
TEST_F(HeldSave, AnotherUsersSaveIsLeftAsItIs) {
    if (geteuid() != 0) GTEST_SKIP() << "making a file of another user's takes root";
    std::string path = dir.file("s.gst");
    Bytes saved = gst_saved(path, gst_native(2), kTwo);
    ASSERT_EQ(0, chmod(dir.path().c_str(), 0777));
    int result[2];
    ASSERT_EQ(0, pipe(result));
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        /* The file stays root's; strip runs as nobody. */
        Outcome r{};
        bool dropped = setgid(65534) == 0 && setuid(65534) == 0;
        if (dropped) r = run({"strip", path});
        std::string said = std::to_string(dropped ? r.code : -1) + "\n" + r.err;
        bool ok = write(result[1], said.data(), said.size()) == (ssize_t)said.size();
        _exit(ok ? 0 : 1);
    }
    close(result[1]);
    std::string said;
    char buf[512];
    for (ssize_t n; (n = read(result[0], buf, sizeof buf)) > 0;) said.append(buf, (size_t)n);
    close(result[0]);
    int status = 0;
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    EXPECT_EQ(std::to_string(EXIT_IO), said.substr(0, said.find('\n'))) << said;
    EXPECT_TRUE(contains(said, path + ": cannot be held against other programs (a write lease, fcntl F_SETLEASE): "
                                      "Permission denied (errno 13); left as it is"))
        << said;
    EXPECT_EQ(saved, read_file(path));
    EXPECT_EQ(std::set<std::string>{"s.gst"}, listing(dir.path()));
}

}  // namespace
