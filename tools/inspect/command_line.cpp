/* The command line: options, the command word, the files. */
#include <string.h>

#include <vector>

#include "tools/inspect/commands.h"
#include "tools/inspect/inspect.h"

namespace {

// Printed whole to out for --help with exit code 0, while a bad command line gets only the one
// line from usage_error(). An option or command changed in the parser below needs the same change
// here.
const char kUsage[] =
    "usage: trailmark-inspect [--json] [--kind rp4|gst] FILE...\n"
    "       trailmark-inspect verify [--json] [--kind rp4|gst] FILE...\n"
    "       trailmark-inspect extract [--kind rp4|gst] FILE NAME [-o OUT]\n"
    "       trailmark-inspect strip [--kind rp4|gst] FILE [-o OUT]\n"
    "       trailmark-inspect --version\n"
    "\n"
    "Tells what an RP4 or GST file holds behind its native content: its kind,\n"
    "its native size, and the trailmark metadata block (size, CRC state, the\n"
    "name, version, format and length of every section), or why the block is\n"
    "damaged: the first check it fails.\n"
    "\n"
    "  --json    one JSON object per file, in a JSON array\n"
    "  --kind    read every file as RP4 or as GST. Without it the extension\n"
    "            (.rp4, .gst, any case) decides, and without that the content,\n"
    "            when only one layout fits; a file that fits both is reported\n"
    "            as ambiguous and never cut\n"
    "  verify    one line per file; the exit code tells whether every block is sound\n"
    "  extract   writes the data of section NAME to OUT (standard output without -o;\n"
    "            OUT may not be FILE)\n"
    "  strip     cuts the block off, leaving exactly the native content; writes a\n"
    "            temporary file beside the target and renames it over the target\n"
    "            (FILE itself without -o); refuses files whose kind or native end\n"
    "            is unknown, whose bytes behind it are not a block, or that change\n"
    "            while it runs\n"
    "  --        ends the options (for a file named like a command)\n"
    "\n"
    "Exit codes (the highest that applies to any file):\n"
    "  0  done; every block checked is sound or absent\n"
    "  1  a block is damaged (verify, extract)\n"
    "  2  bad command line\n"
    "  3  not an RP4 or GST file, or one that fits both (give --kind); strip: what\n"
    "     follows the native end is not a block\n"
    "  4  a file could not be opened, read or written, or changed under strip\n"
    "  5  extract: the file has no block, or no section of that name\n";

// Writes to err, so that out carries nothing but results, and hands back the exit code so that a
// caller can report and leave in one return statement.
int usage_error(FILE *err, const char *what) {
    fprintf(err, "%s: %s (try --help)\n", kProgram, what);
    return EXIT_USAGE;
}

}  // namespace

// Works in two stages: the loop sorts argv into options, a command word and plain arguments, and
// the switch then checks that they fit together. Options may therefore stand before or after the
// command word: "--json verify a.rp4" and "verify --json a.rp4" come out the same.
int inspect_main(int argc, char **argv, FILE *out, FILE *err) {
    enum { INSPECT, VERIFY, EXTRACT, STRIP } command = INSPECT;
    bool options_done = false, command_seen = false;
    CommandOptions options;
    std::vector<char *> args; /* the arguments that are not options, in order */

    for (int i = 1; i < argc; ++i) {
        const char *a = argv[i];
        // A lone "-" has nothing after the dash and counts as a plain argument, as does everything
        // after "--".
        if (!options_done && a[0] == '-' && a[1] != '\0') {
            if (strcmp(a, "--") == 0) {
                options_done = true;
            } else if (strcmp(a, "-h") == 0 || strcmp(a, "--help") == 0) {
                fputs(kUsage, out);
                return EXIT_FINE;
            } else if (strcmp(a, "--json") == 0) {
                options.json = true;
            } else if (strcmp(a, "-o") == 0 || strcmp(a, "--output") == 0) {
                // The next argument is taken whatever it looks like, so "-o --json" names a file
                // called --json. When -o is repeated the last one wins.
                if (i + 1 >= argc) return usage_error(err, "-o needs a file name");
                options.output = argv[++i];
            } else if (strcmp(a, "--kind") == 0 || strncmp(a, "--kind=", 7) == 0) {
                // In "--kind=rp4" a[6] is the equals sign and the word starts at a + 7. In plain
                // "--kind" a[6] is the closing NUL, so the next argument is used and ++i keeps the
                // loop from reading it again; with none left the word is empty.
                const char *word = a[6] == '=' ? a + 7 : (i + 1 < argc ? argv[++i] : "");
                if (!parse_kind(word, &options.kind)) return usage_error(err, "--kind takes rp4 or gst");
            } else {
                char what[96];
                // The cut at 60 characters keeps the message whole: 15 for "unknown option ", 60
                // and the NUL make 76 of the 96 bytes.
                snprintf(what, sizeof what, "unknown option %.60s", a);
                return usage_error(err, what);
            }
            continue;
        }
        // Only the first plain argument can be a command. "verify strip" verifies a file named
        // strip, and "-- verify" inspects a file named verify. A first word that is no command
        // falls through and becomes a file.
        if (!command_seen && !options_done) {
            command_seen = true;
            if (strcmp(a, "verify") == 0) { command = VERIFY; continue; }
            if (strcmp(a, "extract") == 0) { command = EXTRACT; continue; }
            if (strcmp(a, "strip") == 0) { command = STRIP; continue; }
        }
        command_seen = true;
        args.push_back(argv[i]);
    }

    int n = (int)args.size();
    // Whether an option suits the command can only be judged here, since the command word may come
    // after it. A misplaced option is refused rather than ignored.
    switch (command) {
    case INSPECT:
    case VERIFY:
        if (options.output != nullptr) return usage_error(err, "-o goes with extract and strip only");
        if (n == 0) return usage_error(err, "no file given");
        return run_report(args.data(), n, options, command == VERIFY, out, err);
    case EXTRACT:
        if (options.json) return usage_error(err, "--json goes with inspecting and verify only");
        if (n != 2) return usage_error(err, "extract takes a file and a section name");
        return run_extract(args[0], args[1], options, out, err);
    case STRIP:
        if (options.json) return usage_error(err, "--json goes with inspecting and verify only");
        if (n != 1) return usage_error(err, "strip takes one file");
        return run_strip(args[0], options, out, err);
    }
    return EXIT_USAGE;
}
