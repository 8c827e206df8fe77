/* strip where a lease holds no writer (network and FUSE file systems,
   their type faked through fstatfs), on a full disk (a small tmpfs of the
   test's own, as root), on a save of another user's run as root, and what
   it keeps of the original: owner, group, mode, modification time, and
   the SIGIO disposition it changes for the lease. */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <functional>

#include "tests/inspect/inspect_files.h"
#include "tests/inspect/inspect_fixture.h"
#include "tests/inspect/inspect_run.h"
#include "tests/inspect/platform_calls.h"
#include "programs/inspect/inspect.h"

using namespace inspect_files;

namespace {

class FileSystems : public Inspect {
protected:
    void TearDown() override {
        fake_file_system(0);
        fail_owner_and_time_changes(0);
        Inspect::TearDown();
    }
};

TEST_F(FileSystems, InPlaceStripRefusesWhereNoLeaseHoldsTheWritersAndNamesDashO) {
    struct {
        const char *kind;
        unsigned long type;
    } cases[] = {{"FUSE", 0x65735546}, {"NFS", 0x6969},        {"SMB", 0x517B},
                 {"CIFS", 0xFF534D42}, {"SMB2", 0xFE534D42}, {"9p", 0x01021997}};
    std::string save = dir.file("s.rp4"), out = dir.file("out.rp4");
    Bytes native = rp4t::trailing_layout(2), saved = rp4_saved(save, native, kTwo);
    for (auto &c : cases) {
        SCOPED_TRACE(c.kind);
        fake_file_system(c.type);
        Outcome r = run({"strip", save});
        EXPECT_EQ(EXIT_IO, r.code);
        EXPECT_EQ(1, lines(r.err)) << r.err;
        EXPECT_NE(std::string::npos, r.err.find(std::string("is on a ") + c.kind + " file system")) << r.err;
        EXPECT_NE(std::string::npos, r.err.find("give -o OUT")) << r.err;
        EXPECT_EQ(saved, read_file(save));
        EXPECT_EQ((std::set<std::string>{"s.rp4"}), listing(dir.path()));
        /* -o leaves FILE alone and needs no lease. */
        r = run({"strip", save, "-o", out});
        EXPECT_EQ(EXIT_FINE, r.code) << r.err;
        EXPECT_EQ(native, read_file(out));
        std::remove(out.c_str());
    }
    /* tmpfs and the like are held by the lease. */
    fake_file_system(0x01021994);
    EXPECT_EQ(EXIT_FINE, run({"strip", save}).code);
    EXPECT_EQ(native, read_file(save));
}

/* A handler of the program's own for SIGIO is back once strip is done,
   whether the lease was had, refused or never asked for. */
int sigio_seen = 0;
void count_sigio(int) { ++sigio_seen; }

TEST_F(FileSystems, TheSigioDispositionIsRestoredAfterTheLease) {
    struct sigaction mine = {}, before = {}, after = {};
    mine.sa_handler = count_sigio;
    ASSERT_EQ(0, sigaction(SIGIO, &mine, &before));
    std::string save = dir.file("s.gst");
    const struct {
        const char *label;
        std::function<void()> set_up;
    } cases[] = {
        {"leased", [] {}},
        {"lease refused", [] { fail_lease_requests(EINVAL); }},
        {"never asked (FUSE)", [] { fake_file_system(0x65735546); }},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.label);
        gst_saved(save, gst_native(1), kTwo);
        c.set_up();
        run({"strip", save});
        fail_lease_requests(0);
        fake_file_system(0);
        ASSERT_EQ(0, sigaction(SIGIO, nullptr, &after));
        EXPECT_EQ((void *)count_sigio, (void *)after.sa_handler);
        std::remove(save.c_str());
        std::remove((save + ".bak").c_str());
    }
    raise(SIGIO);
    EXPECT_EQ(1, sigio_seen);
    sigaction(SIGIO, &before, nullptr);
}

/* Root strips a player's save: the stripped file stays the player's, with
   its mode and date; the backup is the original itself. --new-time dates
   it now. -o copies alike. */
TEST_F(FileSystems, RootStrippingAnotherUsersSaveKeepsOwnerGroupModeAndTime) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root";
    const uid_t uid = 4321;
    const gid_t gid = 8765;
    const time_t when = 1500000000;
    struct {
        std::vector<std::string> options;
        bool new_time;
        bool to_output;
    } cases[] = {{{}, false, false}, {{"--new-time"}, true, false}, {{"-o", "#"}, false, true}};
    for (auto &c : cases) {
        std::string save = dir.file("p.gst"), out = dir.file("copy.gst");
        SCOPED_TRACE(c.options.empty() ? "in place" : c.options[0]);
        Bytes native = gst_native(2);
        gst_saved(save, native, kTwo);
        ASSERT_EQ(0, chown(save.c_str(), uid, gid));
        ASSERT_EQ(0, chmod(save.c_str(), 0604));
        struct timespec times[2] = {{when, 0}, {when, 123456789}};
        ASSERT_EQ(0, utimensat(AT_FDCWD, save.c_str(), times, 0));
        std::vector<std::string> args = {"strip", save};
        for (auto &o : c.options) args.push_back(o == "#" ? out : o);
        time_t started = time(nullptr);
        Outcome r = run(args);
        ASSERT_EQ(EXIT_FINE, r.code) << r.err;
        std::string stripped = c.to_output ? out : save;
        EXPECT_EQ(native, read_file(stripped));
        struct stat st;
        ASSERT_EQ(0, stat(stripped.c_str(), &st));
        EXPECT_EQ(uid, st.st_uid);
        EXPECT_EQ(gid, st.st_gid);
        EXPECT_EQ(0604u, st.st_mode & 07777);
        if (c.new_time) {
            EXPECT_GE(st.st_mtim.tv_sec, started);
        } else {
            EXPECT_EQ(when, st.st_mtim.tv_sec);
            EXPECT_EQ(123456789, st.st_mtim.tv_nsec);
        }
        if (!c.to_output) {
            ASSERT_EQ(0, stat((save + ".bak").c_str(), &st));
            EXPECT_EQ(uid, st.st_uid);
        }
        for (const std::string &name : listing(dir.path())) std::remove(dir.file(name).c_str());
    }
}

/* The owner or the date cannot be given to the copy: nothing changes,
   and no temporary file stays. */
TEST_F(FileSystems, AnOwnerOrDateThatCannotBeKeptLeavesTheSaveAsItWas) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to own a file of another user's";
    std::string save = dir.file("p.rp4");
    Bytes saved = rp4_saved(save, rp4t::trailing_layout(2), kTwo);
    struct {
        const char *label;
        uid_t owner; /* another user's: the owner must be given; ours: only the date */
        const char *said;
    } cases[] = {{"owner", 4321, "cannot give the new file the owner and group of the original"},
                 {"date", 0, "cannot set the file's time"}};
    for (auto &c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_EQ(0, chown(save.c_str(), c.owner, c.owner));
        fail_owner_and_time_changes(EPERM);
        for (const auto &args : std::vector<std::vector<std::string>>{{"strip", save}, {"strip", save, "-o", dir.file("o")}}) {
            Outcome r = run(args);
            EXPECT_EQ(EXIT_IO, r.code);
            EXPECT_EQ(1, lines(r.err)) << r.err;
            EXPECT_NE(std::string::npos, r.err.find(c.said)) << r.err;
            EXPECT_EQ(saved, read_file(save));
            EXPECT_EQ((std::set<std::string>{"p.rp4"}), listing(dir.path()));
        }
        fail_owner_and_time_changes(0);
    }
}

/* A disk too full for the stripped copy: said so, and nothing changed. */
TEST_F(FileSystems, AFullDiskIsSaidAndLeavesEveryFileAsItWas) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a small tmpfs";
    std::string mnt = dir.file("small");
    ASSERT_EQ(0, mkdir(mnt.c_str(), 0700));
    std::string command = "mount -t tmpfs -o size=200k tmpfs '" + mnt + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0) GTEST_SKIP() << "cannot mount a tmpfs here";
    std::string save = mnt + "/career.rp4";
    Bytes saved = rp4_saved(save, rp4t::trailing_layout(2), kTwo);
    for (const auto &args : std::vector<std::vector<std::string>>{{"strip", save}, {"strip", save, "-o", mnt + "/o"}}) {
        SCOPED_TRACE(args.size());
        Outcome r = run(args);
        EXPECT_EQ(EXIT_IO, r.code);
        EXPECT_EQ(1, lines(r.err)) << r.err;
        EXPECT_NE(std::string::npos, r.err.find("the disk is full")) << r.err;
        EXPECT_NE(std::string::npos, r.err.find("every file is as it was")) << r.err;
        EXPECT_EQ(std::string::npos, r.err.find("Success")) << r.err;
        EXPECT_EQ(saved, read_file(save));
        EXPECT_EQ((std::set<std::string>{"career.rp4"}), listing(mnt));
    }
    EXPECT_EQ(0, umount(mnt.c_str()));
}

}  // namespace
