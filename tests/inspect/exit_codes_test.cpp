/* The exit codes as --help and README.txt state them and as the tool gives
   them: one table of commands over kinds of file. Each cell names the
   words of the documented meaning that covers it. */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>

#include "tests/inspect/inspect_files.h"
#include "tests/inspect/inspect_run.h"
#include "programs/inspect/inspect.h"

using namespace inspect_files;
using rp4t::pattern;

namespace {

// The section is called notes because the extract command in the test below asks for that name.
const std::vector<Section> kOne = {{"notes", "1.0", 1, pattern(64, 1)}};

/* Code -> its documented meaning, the lines joined, from "Exit codes" on. */
std::map<int, std::string> documented_codes(const std::string &text) {
    std::map<int, std::string> codes;
    // Without the heading, find gives npos and substr throws, so a text that lacks the list fails
    // the test instead of yielding an empty map.
    std::istringstream in(text.substr(text.find("Exit codes")));
    std::string line;
    int code = -1;
    while (std::getline(in, line)) {
        // getline leaves the carriage return on lines that end in CR LF; removing it lets both
        // texts compare equal.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // More than 5 characters means that indexes 2 to 4 exist and some text follows: "  3  not
        // an RP4" gives code 3 and the text from index 5 on.
        if (line.size() > 5 && line.compare(0, 2, "  ") == 0 && isdigit((unsigned char)line[2]) &&
            line.compare(3, 2, "  ") == 0) {
            code = line[2] - '0';
            codes[code] = line.substr(5);
        } else if (code >= 0 && line.size() > 5 && line.find_first_not_of(' ') == 5) {
            // Joined with a single blank, so words that wrap onto the next line can still be found
            // as one phrase.
            codes[code] += " " + line.substr(5);
        } else if (code >= 0) {
            break;
        }
    }
    return codes;
}

// A file that cannot be opened comes back as an empty string, on which documented_codes then
// throws.
std::string whole_file(const std::string &path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// One expectation: running command on file exits with code, and meaning must occur word for word
// in the help text for that code. The command may also be "repair".
struct Cell {
    const char *file;    /* a name in the table of files below */
    const char *command; /* "inspect", "verify", "extract", "strip" */
    int code;
    const char *meaning; /* words of the documented meaning of code */
};

// Each file has to be made by make_files, except missing.rp4, which is left out on purpose.
// Commands differ on the same file: damaged.gst fails verify with 1 but strip and repair succeed,
// and link.gst can be read through the link while strip and repair refuse it with 2.
const Cell kCells[] = {
    {"sound.gst", "inspect", 0, "done"},
    {"sound.gst", "verify", 0, "done"},
    {"sound.gst", "extract", 0, "done"},
    {"sound.gst", "strip", 0, "done"},
    {"plain.gst", "inspect", 0, "done"},
    {"plain.gst", "verify", 0, "done"},
    {"plain.gst", "extract", 5, "the file has no block"},
    {"plain.gst", "strip", 0, "done"},
    {"damaged.gst", "inspect", 1, "a block is damaged (inspecting"},
    {"damaged.gst", "verify", 1, "a block is damaged"},
    {"damaged.gst", "extract", 1, "a block is damaged"},
    {"damaged.gst", "strip", 0, "done"},
    {"foreign-tail.gst", "inspect", 0, "done"},
    {"foreign-tail.gst", "verify", 0, "done"},
    {"foreign-tail.gst", "extract", 5, "the file has no block"},
    {"foreign-tail.gst", "strip", 3, "strip: what follows the native end is not a block"},
    {"random.bin", "inspect", 3, "not an RP4 or GST file"},
    {"random.bin", "verify", 3, "not an RP4 or GST file"},
    {"random.bin", "extract", 3, "not an RP4 or GST file"},
    {"random.bin", "strip", 3, "not an RP4 or GST file"},
    {"empty.rp4", "inspect", 3, "not an RP4 or GST file"},
    {"empty.rp4", "verify", 3, "not an RP4 or GST file"},
    {"empty.rp4", "extract", 3, "not an RP4 or GST file"},
    {"empty.rp4", "strip", 3, "not an RP4 or GST file"},
    {"no-extension", "inspect", 3, "one that fits both (give --kind)"},
    {"no-extension", "verify", 3, "one that fits both (give --kind)"},
    {"no-extension", "extract", 3, "one that fits both (give --kind)"},
    {"no-extension", "strip", 3, "one that fits both (give --kind)"},
    {"missing.rp4", "inspect", 4, "could not be opened"},
    {"missing.rp4", "verify", 4, "could not be opened"},
    {"missing.rp4", "extract", 4, "could not be opened"},
    {"missing.rp4", "strip", 4, "could not be opened"},
    {"folder.gst", "inspect", 4, "a folder held no save"},
    {"folder.gst", "verify", 4, "a folder held no save"},
    {"folder.gst", "extract", 4, "a folder held no save"},
    {"folder.gst", "strip", 4, "a folder held no save"},
    {"link.gst", "inspect", 0, "done"},
    {"link.gst", "verify", 0, "done"},
    {"link.gst", "extract", 0, "done"},
    {"link.gst", "strip", 2, "repair given a link"},
    {"sound.gst", "repair", 0, "done"},
    {"plain.gst", "repair", 0, "done"},
    {"damaged.gst", "repair", 0, "done"},
    {"foreign-tail.gst", "repair", 0, "done"},
    {"random.bin", "repair", 3, "not an RP4 or GST file"},
    {"empty.rp4", "repair", 3, "not an RP4 or GST file"},
    {"no-extension", "repair", 3, "one that fits both (give --kind)"},
    {"missing.rp4", "repair", 4, "could not be opened"},
    {"folder.gst", "repair", 4, "a folder held no save"},
    {"link.gst", "repair", 2, "repair given a link"},
};

/* Every kind of file in the table, made afresh in dir. */
void make_files(TempDir &dir) {
    Bytes sound = gst_saved(dir.file("sound.gst"), gst_native(2), kOne);
    write_file(dir.file("plain.gst"), gst_native(2));
    Bytes damaged = sound;
    // Same length as the sound file, with one bit of the last byte flipped.
    damaged.back() ^= 1;
    write_file(dir.file("damaged.gst"), damaged);
    // Whole game content followed by 4000 bytes that are no block: extract finds nothing, and
    // strip will not cut them.
    write_file(dir.file("foreign-tail.gst"), rp4t::concat(gst_native(2), Bytes(4000, 'x')));
    write_file(dir.file("random.bin"), pattern(5000, 3));
    write_file(dir.file("empty.rp4"), {});
    /* A GST file of 206,408 bytes, which the RP4 layout fits as well. */
    Bytes data = pattern(200000, 8);
    // The offset comes to 161188, well inside the 200000 bytes. The marker has to be in the data
    // before gst_saved builds the block around it.
    std::memcpy(&data[167596 - 6312 - 24 - 72], "J5RPMETA", 8);
    gst_saved(dir.file("both.gst"), gst_native(0), {{"big", "1", 3, data}});
    // Written under a .gst name and then renamed, so that the name gives no hint of the kind and
    // the tool has to ask for --kind.
    ASSERT_EQ(0, rename(dir.file("both.gst").c_str(), dir.file("no-extension").c_str()));
    // An empty folder whose name ends like a save, to show that the name does not make it one.
    ASSERT_EQ(0, mkdir(dir.file("folder.gst").c_str(), 0700));
    // The link has a target of its own, apart from sound.gst.
    write_file(dir.file("target.gst"), sound);
    ASSERT_EQ(0, symlink(dir.file("target.gst").c_str(), dir.file("link.gst").c_str()));
}

TEST(ExitCodes, EveryCommandOnEveryKindOfFileExitsAsDocumented) {
    std::string help = run({"--help"}).out;
    std::map<int, std::string> in_help = documented_codes(help);
    // Six codes, 0 to 5. This stops the test early if the parser no longer understands the layout
    // of the help text.
    ASSERT_EQ(6u, in_help.size()) << help;
    std::string readme = whole_file(TRAILMARK_SOURCE_DIR "/release/README.txt.in");
    std::map<int, std::string> in_readme = documented_codes(readme);
    // The meanings are compared after joining, so the two texts may break their lines at different
    // places but not differ in words.
    EXPECT_EQ(in_help, in_readme) << "README.txt states the exit codes as --help does";

    for (const Cell &c : kCells) {
        SCOPED_TRACE(std::string(c.command) + " " + c.file);
        TempDir dir;
        // Made anew for every cell, because strip and repair change files and would spoil the
        // later rows.
        make_files(dir);
        std::string path = dir.file(c.file);
        std::vector<std::string> args = {path};
        // Inspecting has no command word: the path alone asks for it. The other commands go in
        // front of the path.
        if (std::string(c.command) != "inspect") args.insert(args.begin(), c.command);
        // extract also takes the name of a section, after the path.
        if (std::string(c.command) == "extract") args.push_back("notes");
        Outcome r = run(args);
        EXPECT_EQ(c.code, r.code) << r.out << r.err;
        // A code that the help does not list gives an empty text here, in which no meaning is
        // found, so the cell fails.
        EXPECT_NE(std::string::npos, in_help[c.code].find(c.meaning)) << c.code << ": " << in_help[c.code];
        /* Whatever is reported is said on one line or more, never nothing. */
        EXPECT_FALSE((r.out + r.err).empty());
    }
}

}  // namespace
