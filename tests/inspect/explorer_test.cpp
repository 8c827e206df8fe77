/* Started from Explorer: the decision, the report on dropped files that
   changes nothing without a yes and waits for Enter; wildcards as a
   Windows prompt user means them. */
#include <gtest/gtest.h>

#include <cstdio>

#include "tests/inspect/inspect_files.h"
#include "tests/inspect/inspect_run.h"
#include "programs/inspect/explorer.h"
#include "programs/inspect/inspect.h"
#include "programs/inspect/wildcards.h"

using namespace inspect_files;
using rp4t::pattern;

namespace {

TEST(Explorer, OnlyItsOwnConsoleAKeyboardAndFileNamesMeanExplorer) {
    struct {
        unsigned long processes; /* 0: no console; 2 or more: a prompt, or another program, shares it */
        bool keyboard;           /* standard input is the console */
        std::vector<std::string> args;
        bool explorer;
    } cases[] = {
        {1, true, {}, true},
        {1, true, {"C:\\Saves\\career.rp4", "C:\\Saves\\slot.gst"}, true},
        {0, true, {"career.rp4"}, false},
        {2, true, {"career.rp4"}, false},
        {3, true, {}, false},
        /* Started hidden by a program: a console of its own, input a pipe. */
        {1, false, {"career.rp4"}, false},
        {1, false, {}, false},
        /* A command line, whoever started it. */
        {1, true, {"--json", "career.rp4"}, false},
        {1, true, {"career.rp4", "-o", "out"}, false},
        {1, true, {"--version"}, false},
        {1, true, {"verify", "career.rp4"}, false},
        {1, true, {"strip", "career.rp4"}, false},
        {1, true, {"career.rp4", "extract"}, false},
    };
    for (auto &c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), "trailmark-inspect.exe");
        std::vector<char *> argv;
        for (auto &a : args) argv.push_back(a.data());
        std::string shown = std::to_string(c.processes) + (c.keyboard ? " keyboard" : " pipe");
        for (auto &a : c.args) shown += " " + a;
        EXPECT_EQ(c.explorer, started_from_explorer({c.processes, c.keyboard}, (int)argv.size(), argv.data())) << shown;
    }
}

TEST(Explorer, DroppedFilesAreReportedAndNeverChanged) {
    TempDir dir;
    std::string good = dir.file("good.gst"), bad = dir.file("bad.gst"), strip = dir.file("strip");
    Bytes saved = gst_saved(good, gst_native(2), {{"notes", "1.0", 1, pattern(64, 1)}});
    Bytes damaged = saved;
    damaged.back() ^= 1;
    write_file(bad, damaged);
    write_file(strip, saved); /* named like a command: still only a file */
    /* Enter alone is no; the next line is the Enter that closes. */
    Dropped d = drop({good, bad, strip}, "\n\nmore typing");
    EXPECT_EQ(EXIT_DAMAGED, d.code);
    EXPECT_NE(std::string::npos, d.out.find(good + ": ok: ")) << d.out;
    EXPECT_NE(std::string::npos, d.out.find(bad + ": damaged: ")) << d.out;
    /* The window offers the repair itself: no command line to type. */
    EXPECT_NE(std::string::npos, d.out.find("to repair it, answer y to the question below. That removes the "))
        << d.out;
    EXPECT_EQ(std::string::npos, d.out.find("trailmark-inspect repair")) << d.out;
    EXPECT_NE(std::string::npos, d.out.find(strip + ": ok: ")) << d.out;
    EXPECT_NE(std::string::npos, d.out.find("Repair 1 damaged file? Originals are kept as .bak [y/N] \n"
                                            "Nothing was changed.\n\nPress Enter to close this window.\n"))
        << d.out;
    EXPECT_EQ(2, d.read) << "reads the answer and the Enter only";
    EXPECT_EQ(saved, read_file(good));
    EXPECT_EQ(damaged, read_file(bad));
    EXPECT_EQ(saved, read_file(strip));
    EXPECT_EQ((std::set<std::string>{"good.gst", "bad.gst", "strip"}), listing(dir.path()));
}

TEST(Explorer, ADoubleClickSaysHowToUseItAndWaits) {
    Dropped d = drop({}, "");
    EXPECT_EQ(EXIT_FINE, d.code);
    EXPECT_NE(std::string::npos, d.out.find("drag them (or a folder of them) onto trailmark-inspect.exe")) << d.out;
    EXPECT_NE(std::string::npos, d.out.find("trailmark-inspect --help")) << d.out;
    EXPECT_NE(std::string::npos, d.out.find("Press Enter to close this window.")) << d.out;
    /* A missing file, dropped: said in words, still waits. */
    d = drop({"/no/such/save.rp4"}, "\n");
    EXPECT_EQ(EXIT_IO, d.code);
    EXPECT_NE(std::string::npos, d.out.find("/no/such/save.rp4: unreadable: the file could not be read: cannot "
                                            "open: No such file or directory (errno 2)"))
        << d.out;
}

TEST(Wildcards, MatchAsAWindowsPromptDoes) {
    struct {
        const char *pattern, *name;
        bool match;
    } cases[] = {
        {"*.rp4", "career.rp4", true},     {"*.rp4", "career.RP4", true},   {"*.rp4", "career.rp4x", false},
        {"*.rp4", ".rp4", true},           {"c?reer.*", "career.gst", true}, {"c?reer.*", "creer.gst", false},
        {"*", "anything", true},           {"*a*b*", "xxaxxbxx", true},     {"*a*b", "xxaxxbxxc", false},
        {"slot?.gst", "slot1.gst", true},  {"slot?.gst", "slot12.gst", false}, {"", "", true},
        {"a**b", "ab", true},              {"?", "", false},
    };
    for (auto &c : cases) EXPECT_EQ(c.match, wildcard_match(c.pattern, c.name)) << c.pattern << " " << c.name;
}

}  // namespace
