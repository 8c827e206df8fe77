/* The repair line verify prints, run by bash as a player would paste it:
   it names exactly the file (and --kind when it was given), and a name
   that a shell would act on is never put into a command. */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "tests/inspect/inspect_files.h"
#include "tests/inspect/inspect_run.h"
#include "programs/inspect/inspect.h"

using namespace inspect_files;

namespace {

const std::vector<Section> kOne = {{"notes", "1.0", 1, rp4t::pattern(64, 1)}};

/* A damaged save at path. */
void damaged_save(const std::string &path) {
    Bytes b = rp4_saved(path, rp4t::trailing_layout(2), kOne);
    b.back() ^= 1;
    write_file(path, b);
}

/* The command between "run: " and ". That removes", or "" when the line
   offers none. */
std::string offered(const std::string &out) {
    size_t from = out.find("to repair it, run: ");
    if (from == std::string::npos) return "";
    from += 19;
    size_t to = out.find(". That removes", from);
    return to == std::string::npos ? "" : out.substr(from, to - from);
}

/* What bash passes to the program when the line is pasted, one argument a
   line; a file PWNED in `where` if the line ran anything else. */
std::string run_in_bash(const std::string &line, const std::string &where) {
    std::string script = where + "/paste.sh", args = where + "/args";
    std::ofstream(script) << "trailmark-inspect() { printf '%s\\n' \"$@\" > '" << args << "'; }\n" << line << "\n";
    std::string command = "cd '" + where + "' && bash ./paste.sh";
    EXPECT_EQ(0, std::system(command.c_str())) << line;
    std::ifstream in(args);
    std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::remove(script.c_str());
    std::remove(args.c_str());
    return got;
}

bool exists(const std::string &path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

TEST(RepairLine, PastedIntoBashItRepairsExactlyThatFile) {
    TempDir dir;
    std::string deep = dir.path();
    for (int i = 0; i < 3; ++i) {
        deep += "/" + std::string(200, (char)('a' + i));
        ASSERT_EQ(0, mkdir(deep.c_str(), 0700));
    }
    struct {
        std::string path;
        std::vector<std::string> options, expect; /* expect: the arguments after "repair" */
    } cases[] = {
        {dir.file("career 1.rp4"), {}, {dir.file("career 1.rp4")}},
        {dir.file("C_save-2,+=@.rp4"), {}, {dir.file("C_save-2,+=@.rp4")}},
        {dir.file("Иван sāve 存档.rp4"), {}, {dir.file("Иван sāve 存档.rp4")}},
        {deep + "/long.rp4", {}, {deep + "/long.rp4"}}, /* over 600 characters, whole */
        {dir.file("nameless"), {"--kind", "rp4"}, {"--kind", "rp4", dir.file("nameless")}},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.path);
        damaged_save(c.path);
        std::vector<std::string> args = {"verify"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(c.path);
        Outcome r = run(args);
        ASSERT_EQ(EXIT_DAMAGED, r.code) << r.err;
        std::string line = offered(r.out);
        ASSERT_NE("", line) << r.out;
        std::string expect = "repair\n";
        for (auto &a : c.expect) expect += a + "\n";
        EXPECT_EQ(expect, run_in_bash(line, dir.path()));
        EXPECT_FALSE(exists(dir.file("PWNED")));
        EXPECT_NE(std::string::npos, r.out.find("keeps the original as " + c.path + ".bak")) << r.out;
    }
    /* A relative name that begins with '-' is given as ./-name. */
    std::string old = dir.path();
    damaged_save(dir.file("-n.rp4"));
    char here[4096];
    ASSERT_NE(nullptr, getcwd(here, sizeof here));
    ASSERT_EQ(0, chdir(dir.path().c_str()));
    Outcome r = run({"verify", "--", "-n.rp4"});
    ASSERT_EQ(0, chdir(here));
    EXPECT_EQ("repair\n./-n.rp4\n", run_in_bash(offered(r.out), dir.path())) << r.out;
}

TEST(RepairLine, ANameAShellWouldActOnIsNeverPutInACommand) {
    TempDir dir;
    const char *const hostile[] = {
        "save$(touch PWNED).rp4", "save`touch PWNED`.rp4", "a\"; touch PWNED; \".rp4", "x'; touch PWNED; '.rp4",
        "%PATH%.rp4", "$HOME.rp4", "it's.rp4", "!!.rp4", "a & touch PWNED.rp4", "a|b.rp4", "a^b.rp4",
        "semi;colon.rp4", "new\nline.rp4", "quote\u201c.rp4", "single\u2019quote.rp4", "nbsp\u00a0.rp4",
        "back\\\\slash.rp4",
    };
    for (const char *name : hostile) {
        SCOPED_TRACE(name);
        std::string path = dir.file(name);
        damaged_save(path);
        Outcome r = run({"verify", path});
        EXPECT_EQ(EXIT_DAMAGED, r.code) << r.err;
        EXPECT_EQ("", offered(r.out)) << r.out;
        EXPECT_NE(std::string::npos, r.out.find("to repair it, run trailmark-inspect repair with this file; its name "
                                                "holds characters a shell may act on"))
            << r.out;
        /* No line of the report holds a repair command. */
        EXPECT_EQ(std::string::npos, r.out.find("trailmark-inspect repair \"")) << r.out;
        std::remove(path.c_str());
    }
}

}  // namespace
