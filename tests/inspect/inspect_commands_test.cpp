/* trailmark-inspect's commands and what every failing platform call leaves. */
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

/* ---- the commands ---- */

TEST_F(Inspect, ExtractWritesTheWritersBytes) {
    // Both formats go through the same two checks, section by section: first the data on standard
    // output, then the same data through -o. The bytes must equal what the section was saved with,
    // so extract adds no line end or header of its own.
    std::string rp4 = dir.file("a.rp4"), gst = dir.file("a.gst");
    rp4_saved(rp4, rp4t::trailing_layout(3), kTwo);
    gst_saved(gst, gst_native(1), kTwo);
    for (const std::string &path : {rp4, gst}) {
        for (const Section &s : kTwo) {
            Outcome r = run({"extract", path, s.name});
            EXPECT_EQ(EXIT_FINE, r.code) << r.err;
            EXPECT_EQ(s.data, r.out_bytes);
            std::string out = dir.file("out.bin");
            // The earlier round left out.bin behind, and -o without --force refuses a file that
            // exists, so each round has to start without it.
            std::remove(out.c_str());
            r = run({"extract", path, s.name, "-o", out});
            EXPECT_EQ(EXIT_FINE, r.code) << r.err;
            EXPECT_EQ(s.data, read_file(out));
        }
    }
    // One listing at the end shows that the eight runs left no temporary file beside the two saves
    // and the last output.
    EXPECT_EQ((std::set<std::string>{"a.rp4", "a.gst", "out.bin"}), listing(dir.path()));
}

/* -o never replaces an existing file unasked: another save, a text file,
   a link; with --force it does. */
TEST_F(Inspect, OutputOntoAnExistingFileIsRefusedWithoutForce) {
    // The target is a complete save with bytes of its own, so a partial or mistaken write would
    // show up in the comparison with precious.
    std::string save = dir.file("career.rp4"), other = dir.file("other-career.rp4");
    Bytes native = rp4t::trailing_layout(3);
    Bytes saved = rp4_saved(save, native, kTwo);
    Bytes precious = rp4_saved(other, rp4t::record_layout({7, 9}), {kTwo[1]});
    const std::vector<std::vector<std::string>> commands = {{"strip", save, "-o", other},
                                                            {"extract", save, "notes", "-o", other}};
    for (const auto &command : commands) {
        SCOPED_TRACE(command[0]);
        // The forced run at the end of the round replaces the target, so the next command needs
        // precious written back.
        write_file(other, precious);
        Outcome r = run(command);
        EXPECT_EQ(EXIT_USAGE, r.code);
        EXPECT_EQ(1, lines(r.err)) << r.err;
        EXPECT_NE(std::string::npos, r.err.find(other + ": exists already and is left as it is; give another name, "
                                                        "or --force to replace it"))
            << r.err;
        EXPECT_EQ("", r.out);
        EXPECT_EQ(precious, read_file(other));
        EXPECT_EQ(saved, read_file(save));
        EXPECT_EQ((std::set<std::string>{"career.rp4", "other-career.rp4"}), listing(dir.path()));

        // The same arguments with --force at the end must now succeed. What lands in the target
        // depends on the command: strip leaves the native part there, extract the data of the
        // first section, which is the one called notes.
        std::vector<std::string> forced = command;
        forced.push_back("--force");
        r = run(forced);
        EXPECT_EQ(EXIT_FINE, r.code) << r.err;
        EXPECT_EQ(command[0] == "strip" ? native : kTwo[0].data, read_file(other));
        // With -o the save is a source, so its bytes must match even after the forced run.
        EXPECT_EQ(saved, read_file(save));
    }
    /* --force means nothing without -o. */
    for (const auto &command : std::vector<std::vector<std::string>>{
             {"strip", save, "--force"}, {"extract", save, "notes", "--force"}, {"verify", save, "--force"}}) {
        // Here verify gets the same message although it takes no output file, so the option is
        // judged for commands without -o as well.
        Outcome r = run(command);
        EXPECT_EQ(EXIT_USAGE, r.code) << command[0];
        EXPECT_NE(std::string::npos, r.err.find("--force goes with -o only")) << r.err;
    }
    EXPECT_EQ(saved, read_file(save));
}

// Each refusal has an exit code of its own: section absent, block damaged, file not recognised, or
// platform failure. A file without any block counts as missing the section, not as damaged.
TEST_F(Inspect, ExtractRefusals) {
    std::string good = dir.file("good.rp4"), bad = dir.file("bad.rp4"), none = dir.file("none.gst"),
                foreign = dir.file("foreign");
    Bytes f = rp4_saved(good, rp4t::trailing_layout(3), kTwo);
    // One flipped bit in the last byte leaves the block recognisable but no longer intact, which
    // separates EXIT_DAMAGED from EXIT_UNRECOGNISED.
    f.back() ^= 1;
    write_file(bad, f);
    write_file(none, gst_native(2));
    write_file(foreign, Bytes(10, 1));
    // The folder "no" is not created, so opening the output fails. It is the one case where the
    // error must name the output instead of the save being read.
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
        // Standard output stays empty on a refusal, so a caller that redirects it does not mistake
        // an error for section data.
        EXPECT_EQ("", r.out);
        EXPECT_EQ(1, lines(r.err)) << r.err;
        // A position of 0 means the line starts with the program name and the file, not merely
        // that it mentions them.
        EXPECT_EQ(0u, r.err.find("trailmark-inspect: " + c.named + ": ")) << r.err;
    }
}

// The native part is known before the block is attached, so the result can be compared byte for
// byte. Data behind the block goes too: with trailing_layout(4) and 33 extra bytes, strip must
// return the native bytes alone, while the backup still holds native part, block and the 33 bytes.
TEST_F(Inspect, StripLeavesExactlyTheNativePart) {
    struct {
        bool gst;
        Bytes native;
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
        // The copy is made first, while path still holds the whole save; the in-place strip
        // further down then starts from the same bytes.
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
        // The listing is compared exactly, and an existing copy would make the next -o a usage
        // error, so all three files go before the next case.
        std::remove(path.c_str());
        std::remove((path + ".bak").c_str());
        std::remove(copy.c_str());
    }
}

// Stripping in place puts a new file where the old one stood, so the mode has to be carried over.
// 0640 is used because a file created under the common umask of 022 would get 0644 and the loss
// would show.
TEST_F(Inspect, StripKeepsThePermissionsOfTheFile) {
    std::string path = dir.file("p.gst");
    gst_saved(path, gst_native(1), kTwo);
    ASSERT_EQ(0, chmod(path.c_str(), 0640));
    ASSERT_EQ(EXIT_FINE, run({"strip", path}).code);
    struct stat st;
    ASSERT_EQ(0, stat(path.c_str(), &st));
    // The mask drops the file type bits that st_mode also carries.
    EXPECT_EQ(0640u, st.st_mode & 0777);
}

TEST_F(Inspect, StripRefusesWhatItCannotCutSafelyAndLeavesTheFile) {
    gst_saved(dir.file("g.gst"), gst_native(1), kTwo);
    // This GST save has its block magic at 167596, the length of an RP4 base, so the same bytes
    // can be read as either kind. It is stored below under the plain name "r", which has no
    // extension to settle the question.
    gst_saved(dir.file("big.gst"), gst_native(0), {magic_at_167596()});
    Bytes gst_with_block = read_file(dir.file("g.gst"));
    struct {
        const char *label;
        const char *name;
        Bytes bytes;
        std::vector<std::string> options;
        int code;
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
    // Both files served to obtain their bytes. They must go before the loop, where the folder may
    // hold nothing but the file of the case.
    std::remove(dir.file("g.gst").c_str());
    std::remove(dir.file("big.gst").c_str());
    for (auto &c : cases) {
        std::string path = dir.file(c.name);
        write_file(path, c.bytes);
        std::vector<std::string> args = c.options;
        // The command word goes in front of the options and the path behind them, for example
        // strip --kind rp4 r.gst.
        args.insert(args.begin(), "strip");
        args.push_back(path);
        Outcome r = run(args);
        EXPECT_EQ(c.code, r.code) << c.label;
        EXPECT_EQ(c.bytes, read_file(path)) << c.label;
        // No backup may appear either, including the case that exits with EXIT_FINE: a file with
        // nothing behind it is already stripped and is not rewritten.
        EXPECT_EQ((std::set<std::string>{c.name}), listing(dir.path())) << c.label;
        // A null text marks the case that succeeds, which has no error line to look for.
        if (c.said != nullptr) {
            EXPECT_EQ(1, lines(r.err)) << c.label;
            EXPECT_NE(std::string::npos, r.err.find(c.said)) << c.label << ": " << r.err;
        }
        std::remove(path.c_str());
    }
}

// The order, from mild to severe, is fine, damaged, unrecognised, platform failure. In two of the
// cases the worst file stands in the middle, so an exit code taken from the last file alone would
// fail here.
TEST_F(Inspect, VerifyExitsWithTheWorstFinding) {
    std::string good = dir.file("good.gst"), plain = dir.file("plain.gst"), bad = dir.file("bad.gst"),
                foreign = dir.file("foreign");
    Bytes f = gst_saved(good, gst_native(2), kTwo);
    f[f.size() - 1] ^= 1;
    write_file(bad, f);
    write_file(plain, gst_native(2));
    write_file(foreign, Bytes(3, 0));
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
    // The comparison below stops at " (stored", so the checksum values printed there are not fixed
    // by it. If that text were absent, find would give npos, the whole output would be compared,
    // and the check would fail.
    Outcome r = run({"verify", good, bad});
    /* The verdict first, then the detail and what to do. */
    EXPECT_EQ(good + ": ok: the plugins' data attached to this file is intact (2 sections); the game's own content is "
                     "not checked\n" + bad +
                  ": damaged: the plugins' data attached to this file is damaged (its checksum does not match); the "
                  "game's own content is not affected\n  detail: damaged: " + rule_words(RULE_CRC),
              r.out.substr(0, r.out.find(" (stored")));
    // The path is quoted, so the suggested command can be pasted even when a name contains spaces.
    // Together there are five lines: one for the good file, three for the damaged one and one for
    // the count.
    EXPECT_NE(std::string::npos, r.out.find("\n  to repair it, run: trailmark-inspect repair \"" + bad + "\""));
    /* Then the count of each verdict. */
    EXPECT_EQ(5, lines(r.out));
    EXPECT_NE(std::string::npos, r.out.find("\n2 files: 1 ok, 1 damaged\n")) << r.out;
    EXPECT_EQ("", r.err);
}

/* Inspecting exits as verify does; it prints more. */
TEST_F(Inspect, InspectReportsEveryFileAndExitsAsVerifyDoes) {
    std::string good = dir.file("good.rp4"), foreign = dir.file("foreign");
    rp4_saved(good, rp4t::trailing_layout(1), kTwo);
    write_file(foreign, Bytes(3, 0));
    Outcome r = run({good, foreign});
    // An unrecognised file is a finding, so it is reported on standard output and standard error
    // stays empty. A file that cannot be opened, as in the second run, gets its line on standard
    // error.
    EXPECT_EQ(EXIT_UNRECOGNISED, r.code);
    EXPECT_EQ("", r.err);
    EXPECT_NE(std::string::npos, r.out.find(good + ": ok: the plugins' data attached to this file is intact"));
    EXPECT_NE(std::string::npos, r.out.find("\n  RP4 in the game's trailing layout: its base, then 1 record"));
    EXPECT_NE(std::string::npos, r.out.find("ghost.lap-times"));
    EXPECT_NE(std::string::npos, r.out.find(foreign + ": not recognised: "));
    EXPECT_NE(std::string::npos, r.out.find("\n  unrecognised: only 3 bytes"));

    // The missing file stands between the others, and its EXIT_IO must outrank the
    // EXIT_UNRECOGNISED of the file after it.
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
        {"strip", "a", "b", "-o", "g"},
        {"strip", "--json", "f", "-o", "g"},
        {"repair"},
        {"repair", "a", "b", "-o", "g"},
        {"extract", "--json", "f", "n"},
        {"f", "-o", "g"},
        {"extract", "f", "n", "-o"},
    };
    for (auto &args : cases) {
        // The test creates none of the files named in these cases. EXIT_USAGE instead of EXIT_IO
        // therefore shows that the arguments are judged before a file failure can decide the
        // result.
        Outcome r = run(args);
        EXPECT_EQ(EXIT_USAGE, r.code);
        EXPECT_EQ(1, lines(r.err)) << r.err;
        EXPECT_EQ("", r.out);
    }
    Outcome help = run({"--help"});
    EXPECT_EQ(EXIT_FINE, help.code);
    // The help must list the exit codes 0 to 5, each at the start of an indented line: for 3 the
    // text looked for is a line end, two spaces, "3" and two more spaces.
    for (int code = 0; code <= 5; ++code)
        EXPECT_NE(std::string::npos, help.out.find("\n  " + std::to_string(code) + "  ")) << code;
}

TEST_F(Inspect, DoubleDashTakesACommandWordAsAFile) {
    std::string path = dir.file("verify");
    write_file(path, gst_native(1));
    std::string old = dir.path();
    // The file has to be given as the bare word verify, since a full path could not be confused
    // with the command. That takes the folder as the working directory, and the test leaves it
    // again right after the run.
    ASSERT_EQ(0, chdir(dir.path().c_str()));
    Outcome r = run({"--", "verify"});
    EXPECT_EQ(0, chdir("/"));
    EXPECT_EQ(EXIT_FINE, r.code);
    // The report starts with the name as it was typed. The line about GST records then tells
    // inspecting apart from the verify command, which prints less.
    EXPECT_EQ(0u, r.out.find("verify: ok: ")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("\n  GST with 1 record of the game")) << r.out;
}

TEST_F(Inspect, ExtractRefusesToWriteOverTheFileItReads) {
    std::string path = dir.file("a.gst");
    Bytes saved = gst_saved(path, gst_native(2), kTwo);
    ASSERT_EQ(0, symlink(path.c_str(), dir.file("sym").c_str()));
    ASSERT_EQ(0, link(path.c_str(), dir.file("hard").c_str()));
    std::string old = dir.path();
    ASSERT_EQ(0, chdir(dir.path().c_str()));
    // Six ways to reach one file: full path, bare name, "./", a detour through the parent folder,
    // a symbolic link and a hard link. For a folder /tmp/x the detour is /tmp/x/../x/a.gst.
    // Comparing the texts would miss most of these, and the hard link has no path in common with
    // the original at all.
    for (const std::string &out : {path, std::string("a.gst"), std::string("./a.gst"), dir.path() + "/../" +
                                   dir.path().substr(dir.path().rfind('/') + 1) + "/a.gst", dir.file("sym"),
                                   dir.file("hard")}) {
        Outcome r = run({"extract", path, "notes", "-o", out});
        EXPECT_EQ(EXIT_USAGE, r.code) << out;
        EXPECT_EQ(1, lines(r.err)) << r.err;
        // Checked after each spelling, because opening the output for writing could empty the save
        // before its section was read.
        EXPECT_EQ(saved, read_file(path)) << out;
    }
    EXPECT_EQ(0, chdir("/"));
    EXPECT_EQ((std::set<std::string>{"a.gst", "sym", "hard"}), listing(dir.path()));
}

/* ---- platform failures ---- */

const k32_fault kKinds[] = {K32_OPEN,  K32_SIZE,        K32_READ,  K32_SHORT_READ, K32_WRITE,
                            K32_SHORT_WRITE, K32_SEEK, K32_FLUSH, K32_HEAP_ALLOC};

/* Runs args once clean, then once per call of every kind with that call
   failing. `check` sees each failing run. */
int fail_each_call(const std::vector<std::string> &args, const std::function<void()> &reset,
                   const std::function<void(const Outcome &, const char *)> &check) {
    // The counters are cleared after reset, so preparing the files does not count as work of the
    // run. The clean run then gives the number of calls of each kind, which bounds the loops
    // below.
    reset();
    k32_reset_faults();
    Outcome clean = run(args);
    EXPECT_EQ(EXIT_FINE, clean.code) << clean.err;
    unsigned calls[K32_FAULT_KINDS];
    for (k32_fault kind : kKinds) calls[kind] = k32_calls(kind);
    int injected = 0;
    for (k32_fault kind : kKinds) {
        // Calls are numbered from 1. If the clean run made three writes, this gives three runs in
        // which the first, second and third write fails in turn. It relies on a run behaving like
        // the clean one up to the failing call, so reset must restore the same starting state.
        for (unsigned n = 1; n <= calls[kind]; ++n) {
            reset();
            k32_reset_faults();
            k32_fail_nth(kind, n);
            Outcome r = run(args);
            // The fault is disarmed before check runs, so that reading the files back cannot trip
            // over it.
            k32_reset_faults();
            std::string what = "kind " + std::to_string(kind) + " call " + std::to_string(n);
            check(r, what.c_str());
            // A failing run has to release its heap blocks too; this also covers the runs where an
            // allocation itself was refused.
            EXPECT_EQ(0, k32_live_heap_blocks()) << what;
            ++injected;
        }
    }
    // Callers compare the number with a lower bound, since a run that made no counted calls would
    // otherwise pass without testing anything.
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
                // A run that succeeded leaves a backup. It has to go, or the next failing run
                // would be blamed for it by the listing.
                std::remove(backup.c_str());
            },
            [&](const Outcome &r, const char *what) {
                Bytes now = read_file(path);
                // Two outcomes are allowed: the original bytes under any exit code, or the native
                // part together with EXIT_FINE. A half-written file, or a stripped one reported as
                // a failure, matches neither.
                EXPECT_TRUE(now == saved || (r.code == EXIT_FINE && now == native)) << what;
                if (r.code != EXIT_FINE) {
                    EXPECT_EQ(saved, now) << what;
                    EXPECT_EQ(1, lines(r.err)) << what << r.err;
                    EXPECT_EQ((std::set<std::string>{name}), listing(dir.path())) << what;
                } else {
                    // A run may succeed although a call failed. Then it must have kept its full
                    // promise, with the original in the backup and no temporary file left.
                    EXPECT_EQ(saved, read_file(backup)) << what;
                    EXPECT_EQ((std::set<std::string>{name, name + ".bak"}), listing(dir.path())) << what;
                }
            });
        std::remove(backup.c_str());
        std::remove(path.c_str());
        EXPECT_GT(injected, 15);
        RecordProperty(gst ? "injected_gst" : "injected_rp4", injected);
    }
}

/* repair keeps an intact block and cuts what follows it, through the
   same writes as strip: whatever call fails, the save is as it was or
   repaired, never anything else. */
TEST_F(Inspect, RepairSurvivesEveryFailingCall) {
    std::string path = dir.file("f.gst"), backup = path + ".bak";
    Bytes kept = gst_saved(path, gst_native(3), kTwo);
    // A line end of two bytes behind an intact block is the damage here, so the repaired file must
    // equal kept and the backup must still have the two bytes.
    Bytes saved = rp4t::concat(kept, Bytes{'\r', '\n'});
    int injected = fail_each_call(
        {"repair", path},
        [&] {
            write_file(path, saved);
            std::remove(backup.c_str());
        },
        [&](const Outcome &r, const char *what) {
            if (r.code != EXIT_FINE) {
                EXPECT_EQ(saved, read_file(path)) << what;
                EXPECT_EQ(1, lines(r.err)) << what << r.err;
                EXPECT_EQ((std::set<std::string>{"f.gst"}), listing(dir.path())) << what;
            } else {
                EXPECT_EQ(kept, read_file(path)) << what;
                EXPECT_EQ(saved, read_file(backup)) << what;
            }
        });
    EXPECT_GT(injected, 15);
}

TEST_F(Inspect, ExtractToAFileSurvivesEveryFailingCall) {
    std::string path = dir.file("f.gst"), out = dir.file("out");
    gst_saved(path, gst_native(2), kTwo);
    // The old content is there before each run, which is why the command needs --force. It must
    // survive any failure, so the output may not be emptied before the new data is complete.
    Bytes previous = {'o', 'l', 'd'};
    int injected = fail_each_call(
        {"extract", path, "notes", "-o", out, "--force"}, [&] { write_file(out, previous); },
        [&](const Outcome &r, const char *what) {
            if (r.code == EXIT_FINE) {
                EXPECT_EQ(kTwo[0].data, read_file(out)) << what;
            } else {
                EXPECT_EQ(previous, read_file(out)) << what;
                EXPECT_EQ(1, lines(r.err)) << what;
            }
            // Success or failure, the folder holds the save and the output, so a temporary file
            // left by either path is caught here.
            EXPECT_EQ((std::set<std::string>{"f.gst", "out"}), listing(dir.path())) << what;
        });
    EXPECT_GT(injected, 8);
    RecordProperty("injected", injected);
}

TEST_F(Inspect, InspectReportsEveryFailingReadOnOneLine) {
    std::string path = dir.file("f.rp4");
    rp4_saved(path, rp4t::trailing_layout(2), kTwo);
    // Inspecting does not change the file, so there is nothing to restore between the runs and
    // reset is empty.
    int injected = fail_each_call(
        {path}, [] {},
        [&](const Outcome &r, const char *what) {
            if (r.code == EXIT_IO) {
                EXPECT_EQ(1, lines(r.err)) << what;
                EXPECT_EQ(0u, r.err.find("trailmark-inspect: " + path + ": ")) << what;
            } else {
                /* A read cut short inside the RP4 walk (the file ended
                   early, with no error) reads as a layout that does not
                   fit: reported, on standard output. */
                EXPECT_TRUE(r.code == EXIT_FINE || r.code == EXIT_UNRECOGNISED) << what << r.code;
                EXPECT_EQ("", r.err) << what;
            }
        });
    RecordProperty("injected", injected);
}

/* A read that fails, at any read of an RP4 file, is a read failure: never
   "not recognised". */
TEST_F(Inspect, AFailedReadInTheRp4WalkIsUnreadable) {
    std::string path = dir.file("f.rp4");
    rp4_saved(path, rp4t::record_layout({4, 4, 4}), kTwo);
    k32_reset_faults();
    ASSERT_EQ(EXIT_FINE, run({path}).code);
    // The count comes from the clean run above and sets how many reads are made to fail, one per
    // run. Requiring more than five keeps the loop from shrinking to the first few reads of the
    // file.
    unsigned reads = k32_calls(K32_READ);
    ASSERT_GT(reads, 5u);
    for (unsigned n = 1; n <= reads; ++n) {
        k32_reset_faults();
        k32_fail_nth(K32_READ, n);
        Outcome r = run({path});
        // An outright read error must give EXIT_IO at each position. That is stricter than for a
        // short read, which the previous test lets pass as an unrecognised layout.
        EXPECT_EQ(EXIT_IO, r.code) << "read " << n << ": " << r.out;
        EXPECT_EQ(1, lines(r.err)) << r.err;
        EXPECT_EQ(0u, r.err.find("trailmark-inspect: " + path + ": ")) << r.err;
        EXPECT_EQ(std::string::npos, r.out.find("not recognised")) << r.out;
    }
}

/* Standard error on a terminal: a progress line from ten files on, wiped
   again, so only the reports remain on standard output. */
TEST_F(Inspect, ProgressLineOnlyOnATerminalAndOnlyForManyFiles) {
    std::string path = dir.file("g.gst");
    write_file(path, gst_native(1));
    for (int files : {9, 10}) {
        int master = -1, slave = -1;
        // The slave end is handed over as standard error and passes for a terminal; what the
        // program writes to it can be read from the master end.
        ASSERT_EQ(0, openpty(&master, &slave, nullptr, nullptr, nullptr));
        FILE *tty = fdopen(slave, "w");
        FILE *out = tmpfile();
        std::vector<std::string> args(files, path);
        args.insert(args.begin(), "trailmark-inspect");
        std::vector<char *> argv;
        // The pointers refer to the strings inside args, so args must not change until
        // inspect_main has returned.
        for (auto &a : args) argv.push_back(a.data());
        EXPECT_EQ(EXIT_FINE, inspect_main((int)argv.size(), argv.data(), out, tty));
        // Closing the slave end comes before reading. With it open, the read on the master would
        // wait for more once the text is used up; with it closed, the read fails on Linux and the
        // loop ends.
        fclose(tty);
        std::string shown;
        char buf[4096];
        ssize_t n;
        while ((n = read(master, buf, sizeof buf)) > 0) shown.append(buf, (size_t)n);
        close(master);
        // Each report takes two lines. The integer division tolerates one extra line: 18 or 19
        // lines both give 9 files.
        EXPECT_EQ(files, lines(slurp(out)) / 2);
        if (files < 10) {
            EXPECT_EQ("", shown);
        } else {
            // The first and the last count must both have been shown, with the current path behind
            // them.
            EXPECT_NE(std::string::npos, shown.find("[1/10] " + path)) << shown;
            EXPECT_NE(std::string::npos, shown.find("[10/10] " + path)) << shown;
            EXPECT_EQ('\r', shown.back()); /* left wiped */
        }
    }
}

}  // namespace
