/*
 * Runs the tool for someone who dropped files on it: reports on each, sums up the verdicts, offers
 * one repair for all and waits for Enter. run_explorer expands the arguments to file names,
 * examines them in turn and keeps a small Dropped record of each, which the summary, the repair
 * and the exit code then work from. repair_all goes through the same records and replaces the code
 * of each file it tries. Everything, errors included, goes to the one output stream, since the
 * window is all the player sees.
 */
#include "programs/inspect/explorer.h"

#include <string.h>

#include <string>
#include <vector>

#include "programs/inspect/commands.h"
#include "programs/inspect/print_report.h"
#include "programs/inspect/printable.h"
#include "programs/inspect/repair.h"
#include "programs/inspect/status.h"
#include "programs/inspect/wildcards.h"

namespace {

/* Names listed under one verdict in the summary; the rest are counted. */
const int kNamesListed = 8;
/* The longest answer read; the rest of the line is skipped. */
const int kAnswerLength = 16;

/* The summary's heading for each status, in the order of FileStatus. */
const char *const kVerdictWords[STATUS_COUNT] = {
    "ok", "damaged", "with no plugin data", "not trailmark's", "not recognised", "unreadable",
};

/* One dropped file, once examined. */
struct Dropped {
    std::string path;
    FileStatus status;
    bool repairable;
    int code; /* what inspecting would exit with for it alone */
};

// The order matters: a file that could not be read counts as an I/O failure before its kind is
// looked at, and damage is asked about only for a recognised file.
int exit_code(const FileReport &r) {
    return r.kind == KIND_UNREADABLE ? EXIT_IO
           : !r.recognised()         ? EXIT_UNRECOGNISED
           : r.damaged()             ? EXIT_DAMAGED
                                     : EXIT_FINE;
}

/* The part of path after its folder. */
const char *base_name(const std::string &path) {
    // The colon covers a path with a drive but no folder: "C:a.gst" gives "a.gst". The result
    // points into path's own buffer, so it is valid only while that string lives unchanged.
    const char *name = path.c_str();
    for (const char *p = name; *p != '\0'; ++p)
        if (*p == '\\' || *p == '/' || *p == ':') name = p + 1;
    return name;
}

/* A line per verdict that some file has, with the names of the files
   that are not ok: they must not scroll away above. */
void print_verdicts(FILE *out, const std::vector<Dropped> &files) {
    Tally tally;
    for (const Dropped &f : files) tally.add(f.status);
    fputs("Summary: ", out);
    print_summary(out, tally);
    // Here s is both a FileStatus and the index into the counts and the headings, so kVerdictWords
    // must follow the enum's order.
    for (int s = 0; s < STATUS_COUNT; ++s) {
        if (tally.count[s] == 0) continue;
        fprintf(out, "  %d %s", tally.count[s], kVerdictWords[s]);
        if (s != STATUS_OK && s != STATUS_NO_BLOCK) {
            int listed = 0;
            for (const Dropped &f : files) {
                if (f.status != s) continue;
                // Counting goes on past the limit so that the rest can be given as a number: ten
                // damaged files print eight names and " and 2 more".
                if (listed < kNamesListed) fprintf(out, "%s%s", listed ? ", " : ": ", Printable(base_name(f.path)).c_str());
                ++listed;
            }
            if (listed > kNamesListed) fprintf(out, " and %d more", listed - kNamesListed);
        }
        fputc('\n', out);
    }
}

/* The answer's first character; the whole line is read. */
int read_answer(FILE *in) {
    int first = 0, n = 0;
    // Leading blanks are passed over but use up the length, so " yes" gives 'y'. An empty line or
    // the end of input gives 0, which counts as no. Reading to the line's end keeps leftovers from
    // answering the later wait for Enter.
    for (int c = fgetc(in); c != EOF && c != '\n'; c = fgetc(in))
        if (n++ < kAnswerLength && first == 0 && c != ' ' && c != '\t' && c != '\r') first = c;
    return first;
}

/* Repairs every file that can be, each with its line; the exit code. */
int repair_all(std::vector<Dropped> &files, FILE *out) {
    int code = EXIT_FINE;
    bool in_use = false;
    // Default options leave no_backup false, in keeping with the question's promise that originals
    // are kept.
    CommandOptions options;
    for (Dropped &f : files) {
        if (!f.repairable) {
            // A file that cannot be repaired still counts with the code its inspection gave.
            if (f.code > code) code = f.code;
            continue;
        }
        CutResult result;
        // Passing out as the error stream puts the reason for a failure in its place among the
        // other lines.
        f.code = cut_file(f.path.c_str(), options, CUT_REPAIR, result, out);
        if (result.message[0] != '\0') fprintf(out, "%s\n", result.message);
        in_use = in_use || result.in_use;
        if (f.code > code) code = f.code;
    }
    if (in_use) fputs("A file the game has open cannot be repaired: close the game, then drop the file again.\n", out);
    return code;
}

}  // namespace

bool started_from_explorer(const StartSigns &signs, int argc, char **argv) {
    if (signs.console_processes != 1 || !signs.input_is_console) return false;
    // Starts at 1 to pass over the program's own name; with no arguments at all the answer is yes,
    // as for a double click.
    for (int i = 1; i < argc; ++i)
        if (argv[i][0] == '-' || command_word(argv[i])) return false;
    return true;
}

int run_explorer(int argc, char **argv, FILE *in, FILE *out) {
    if (argc < 2) {
        fputs("trailmark-inspect checks the game's saves (RP4 and GST files) for the data\n"
              "that trailmark keeps in them for other plugins.\n"
              "\n"
              "To check saves, drag them (or a folder of them) onto trailmark-inspect.exe;\n"
              "it offers to repair the damaged ones. For everything else, open a command\n"
              "prompt in this folder and run: trailmark-inspect --help\n",
              out);
        fputs("\nPress Enter to close this window.\n", out);
        fflush(out);
        // The answer is ignored; the read only holds the window open until Enter.
        read_answer(in);
        return EXIT_FINE;
    }
    std::vector<std::string> names;
    bool all_found = true;
    for (int i = 1; i < argc; ++i)
        if (!expand_argument(argv[i], names, out)) all_found = false;
    std::vector<Dropped> files;
    // An argument that could not be expanded does not stop the others, but the exit code is then
    // at least EXIT_IO.
    int code = all_found ? EXIT_FINE : EXIT_IO, repairable = 0;
    for (const std::string &name : names) {
        FileReport r;
        examine(name.c_str(), r);
        print_text(out, r, READER_WINDOW);
        fputc('\n', out);
        // The report ends with this pass of the loop, so what is needed later is copied out. A
        // file is offered for repair only if it is damaged and plan_repair finds something to do.
        Dropped f = {name, status_of(r), r.damaged() && plan_repair(r).action != REPAIR_NONE, exit_code(r)};
        repairable += f.repairable;
        files.push_back(f);
    }
    if (!files.empty()) print_verdicts(out, files);
    bool repaired = false;
    if (repairable > 0) {
        fprintf(out, "\nRepair %d damaged file%s? Originals are kept as .bak [y/N] ", repairable,
                repairable == 1 ? "" : "s");
        fflush(out);
        int answer = read_answer(in);
        fputc('\n', out);
        if (answer == 'y' || answer == 'Y') {
            // The damage found by inspecting is not counted here: a repaired file adds only what
            // its repair returned, while repair_all brings in the codes of the files it passed
            // over.
            code = (all_found ? EXIT_FINE : EXIT_IO);
            int done = repair_all(files, out);
            if (done > code) code = done;
            repaired = true;
        }
    }
    // Reached when there was nothing to repair or the answer was not yes, so the worst inspection
    // code decides.
    if (!repaired) {
        for (const Dropped &f : files)
            if (f.code > code) code = f.code;
        fputs("Nothing was changed.\n", out);
    }
    fputs("\nPress Enter to close this window.\n", out);
    fflush(out);
    read_answer(in);
    return code;
}
