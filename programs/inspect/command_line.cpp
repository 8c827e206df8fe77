/* The command line: options, the command word, the files. */
#include <string.h>

#include <string>
#include <vector>

#include "programs/inspect/commands.h"
#include "programs/inspect/inspect.h"
#include "programs/inspect/path_type.h"
#include "programs/inspect/printable.h"
#include "programs/inspect/wildcards.h"

namespace {

const char kUsage[] =
    "usage: trailmark-inspect [--json] [--kind rp4|gst] FILE...\n"
    "       trailmark-inspect verify [--json] [--kind rp4|gst] FILE...\n"
    "       trailmark-inspect extract [--kind rp4|gst] FILE NAME [-o OUT [--force]]\n"
    "       trailmark-inspect repair [--json] [--kind rp4|gst] [--no-backup] [--new-time]\n"
    "                                FILE...\n"
    "       trailmark-inspect repair [--kind rp4|gst] FILE -o OUT [--force]\n"
    "       trailmark-inspect strip [--json] [--kind rp4|gst] [--no-backup] [--new-time]\n"
    "                               FILE...\n"
    "       trailmark-inspect strip [--kind rp4|gst] FILE -o OUT [--force]\n"
    "       trailmark-inspect --version\n"
    "\n"
    "Tells what an RP4 or GST file of the game holds behind the game's own\n"
    "content: for each file one plain sentence first (ok, damaged, foreign\n"
    "data, not recognised, ambiguous) and what to do, then the details: its\n"
    "kind, its native size, and the trailmark block (size, CRC state, the name,\n"
    "version, format and length of every section), or why the block is\n"
    "damaged: the first check it fails.\n"
    "\n"
    "  FILE         a file, or a folder: every .rp4 and .gst file in it and in\n"
    "               the folders beneath, in the order of their names\n"
    "  --json       one JSON object per file, in a JSON array; \"status\" is ok,\n"
    "               damaged, no-block, foreign, not-recognised or unreadable\n"
    "  --kind       read every file as RP4 or as GST. Without it the extension\n"
    "               (.rp4, .gst, any case) decides, and without that the content,\n"
    "               when only one layout fits; a file that fits both is reported\n"
    "               as ambiguous and never cut\n"
    "  verify       a line per file, with what to do when a block is damaged,\n"
    "               and for more than one file a count of each verdict\n"
    "  repair       the least change that makes the file load again: bytes\n"
    "               behind an intact block are removed and the block kept; a\n"
    "               damaged block is removed, as strip does; a sound file is left\n"
    "               as it is. Backups, -o and refusals as strip's\n"
    "  extract      writes the data of section NAME to OUT (standard output without\n"
    "               -o; OUT may not be FILE)\n"
    "  -o OUT       a new file: an existing OUT is never replaced (exit 2) unless\n"
    "               --force is given; OUT is written whole or not at all\n"
    "  --force      -o: replace OUT if it exists; its old content is lost\n"
    "  strip        cuts the block off, leaving exactly the game's content, and\n"
    "               keeps the original as FILE.bak (or FILE.2.bak, ... when taken);\n"
    "               with -o writes OUT instead (not FILE), leaves FILE alone and\n"
    "               keeps no backup. A save the game makes meanwhile is never\n"
    "               lost: it stays as FILE, and the message says where the\n"
    "               original is. Refuses files whose kind or native end is\n"
    "               unknown, whose bytes behind it are not a block, and without\n"
    "               -o a FILE that is a link (give the file it points to), that\n"
    "               has other names (hard links) or that another program has\n"
    "               open (close the game first)\n"
    "               The stripped file keeps the original's permissions, owner and\n"
    "               group (Linux) or read-only attribute (Windows), and its\n"
    "               modification time. On Linux, FILE on a network or FUSE file\n"
    "               system (NFS, SMB/CIFS, 9p, FUSE such as ntfs-3g) is refused:\n"
    "               give -o OUT there\n"
    "  --no-backup  strip, repair: keep no copy of the original\n"
    "  --new-time   strip, repair: date the new file now, not as the original\n"
    "  --           ends the options (for a file named like a command)\n"
    "\n"
    "On Windows, names with * and ? stand for the files and folders they match,\n"
    "in any part of the path (\"Saves\\*\\*.rp4\"); elsewhere the shell expands them.\n"
    "Started from Explorer (double-clicked, or with saves dropped onto it), it\n"
    "reports on the dropped files together, counts each verdict, and when some\n"
    "can be repaired asks once before it repairs them; nothing changes without\n"
    "that answer. Then it waits for Enter. Started by another program, or with\n"
    "an option or a command, it does not.\n"
    "\n"
    "Exit codes (the highest that applies to any file):\n"
    "  0  done; every block checked is sound or absent\n"
    "  1  a block is damaged (inspecting, verify, extract)\n"
    "  2  bad command line; also extract, strip or repair with OUT the same file\n"
    "     as FILE or an existing file (without --force), and strip or repair given\n"
    "     a link or a file with other names (hard links)\n"
    "  3  not an RP4 or GST file, or one that fits both (give --kind); strip: what\n"
    "     follows the native end is not a block\n"
    "  4  a file could not be opened, read or written, changed while it was read,\n"
    "     a name matched no file, a folder held no save, or the game saved the\n"
    "     file while strip or repair ran; in place: FILE was open in another\n"
    "     program, or could not be held against other programs\n"
    "  5  extract: the file has no block, or no section of that name\n";

const char *const kCommands[] = {"verify", "extract", "strip", "repair"};

int usage_error(FILE *err, const char *what) {
    fprintf(err, "%s: %s (try --help)\n", kProgram, what);
    return EXIT_USAGE;
}

/* Edits (a change, an insertion, a deletion or two neighbours swapped)
   from a to b, without regard to case. */
int distance(const char *a, const char *b) {
    enum { kLongest = 32 };
    size_t n = strlen(a), m = strlen(b);
    if (n >= kLongest || m >= kLongest) return kLongest;
    int d[kLongest + 1][kLongest + 1];
    auto low = [](char c) { return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c; };
    for (size_t i = 0; i <= n; ++i) d[i][0] = (int)i;
    for (size_t j = 0; j <= m; ++j) d[0][j] = (int)j;
    for (size_t i = 1; i <= n; ++i)
        for (size_t j = 1; j <= m; ++j) {
            int change = low(a[i - 1]) == low(b[j - 1]) ? 0 : 1;
            int best = d[i - 1][j - 1] + change;
            if (d[i - 1][j] + 1 < best) best = d[i - 1][j] + 1;
            if (d[i][j - 1] + 1 < best) best = d[i][j - 1] + 1;
            if (i > 1 && j > 1 && low(a[i - 1]) == low(b[j - 2]) && low(a[i - 2]) == low(b[j - 1]) &&
                d[i - 2][j - 2] + 1 < best)
                best = d[i - 2][j - 2] + 1;
            d[i][j] = best;
        }
    return d[n][m];
}

/* The command a mistyped word was meant to be: a word with no path, dot or
   wildcard in it, that names no file, and is at most two edits from a
   command. Null when the word is better taken as a file name. */
const char *meant_command(const char *word) {
    if (strpbrk(word, "./\\:*?") != nullptr || path_type(word, true) != PATH_MISSING) return nullptr;
    const char *nearest = nullptr;
    int best = 3;
    for (const char *command : kCommands) {
        int d = distance(word, command);
        if (d < best) best = d, nearest = command;
    }
    return nearest;
}

}  // namespace

bool command_word(const char *word) {
    for (const char *command : kCommands)
        if (strcmp(word, command) == 0) return true;
    return false;
}

int inspect_main(int argc, char **argv, FILE *out, FILE *err) {
    enum { INSPECT, VERIFY, EXTRACT, STRIP, REPAIR } command = INSPECT;
    bool options_done = false, command_seen = false;
    CommandOptions options;
    std::vector<char *> args; /* the arguments that are not options, in order */
    const char *first_word = nullptr; /* the first of them, when it could have been a command */

    for (int i = 1; i < argc; ++i) {
        const char *a = argv[i];
        if (!options_done && a[0] == '-' && a[1] != '\0') {
            if (strcmp(a, "--") == 0) {
                options_done = true;
            } else if (strcmp(a, "-h") == 0 || strcmp(a, "--help") == 0) {
                fputs(kUsage, out);
                return EXIT_FINE;
            } else if (strcmp(a, "--json") == 0) {
                options.json = true;
            } else if (strcmp(a, "--force") == 0) {
                options.force = true;
            } else if (strcmp(a, "--new-time") == 0) {
                options.new_time = true;
            } else if (strcmp(a, "--no-backup") == 0) {
                options.no_backup = true;
            } else if (strcmp(a, "-o") == 0 || strcmp(a, "--output") == 0) {
                if (i + 1 >= argc) return usage_error(err, "-o needs a file name");
                options.output = argv[++i];
            } else if (strcmp(a, "--kind") == 0 || strncmp(a, "--kind=", 7) == 0) {
                const char *word = a[6] == '=' ? a + 7 : (i + 1 < argc ? argv[++i] : "");
                if (!parse_kind(word, &options.kind)) return usage_error(err, "--kind takes rp4 or gst");
            } else {
                char what[96];
                snprintf(what, sizeof what, "unknown option %.60s", Printable(a).c_str());
                return usage_error(err, what);
            }
            continue;
        }
        if (!command_seen && !options_done) {
            command_seen = true;
            if (strcmp(a, "verify") == 0) { command = VERIFY; continue; }
            if (strcmp(a, "extract") == 0) { command = EXTRACT; continue; }
            if (strcmp(a, "strip") == 0) { command = STRIP; continue; }
            if (strcmp(a, "repair") == 0) { command = REPAIR; continue; }
            first_word = a;
        }
        command_seen = true;
        args.push_back(argv[i]);
    }

    if (first_word != nullptr) {
        if (const char *nearest = meant_command(first_word)) {
            char what[200];
            snprintf(what, sizeof what, "\"%.40s\" is no command and no file; did you mean \"%s\"?",
                     Printable(first_word).c_str(), nearest);
            return usage_error(err, what);
        }
    }

    /* File arguments with wildcards (on Windows); extract's NAME is none. */
    std::vector<std::string> files;
    bool all_found = true;
    for (size_t i = 0; i < args.size(); ++i) {
        if (command == EXTRACT && i == 1)
            files.push_back(args[i]);
        else if (!expand_argument(args[i], files, err))
            all_found = false;
    }
    if (!all_found && (files.empty() || command == EXTRACT)) return EXIT_IO;
    std::vector<char *> names;
    for (std::string &f : files) names.push_back(f.data());
    int n = (int)names.size();

    int code = EXIT_USAGE;
    switch (command) {
    case INSPECT:
    case VERIFY:
        if (options.output != nullptr) return usage_error(err, "-o goes with extract and strip only");
        if (options.force) return usage_error(err, "--force goes with -o only");
        if (options.no_backup) return usage_error(err, "--no-backup goes with strip and repair only");
        if (options.new_time) return usage_error(err, "--new-time goes with strip and repair only");
        if (n == 0) return usage_error(err, "no file given");
        code = run_report(names.data(), n, options, command == VERIFY, out, err);
        break;
    case EXTRACT:
        if (options.force && options.output == nullptr) return usage_error(err, "--force goes with -o only");
        if (options.json) return usage_error(err, "--json does not go with extract");
        if (options.no_backup) return usage_error(err, "--no-backup goes with strip and repair only");
        if (options.new_time) return usage_error(err, "--new-time goes with strip and repair only");
        if (n != 2) return usage_error(err, "extract takes a file and a section name");
        code = run_extract(names[0], names[1], options, out, err);
        break;
    case STRIP:
    case REPAIR:
        if (options.force && options.output == nullptr) return usage_error(err, "--force goes with -o only");
        if (n == 0) return usage_error(err, "no file given");
        if (options.output != nullptr && (n != 1 || options.json))
            return usage_error(err, "-o takes one file, without --json");
        code = run_cuts(names.data(), n, options, command == STRIP ? CUT_STRIP : CUT_REPAIR, out, err);
        break;
    }
    return all_found || code > EXIT_IO ? code : EXIT_IO;
}
