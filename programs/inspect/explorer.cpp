#include "programs/inspect/explorer.h"

#include "programs/inspect/commands.h"
#include "programs/inspect/print_report.h"

bool started_from_explorer(const StartSigns &signs, int argc, char **argv) {
    if (signs.console_processes != 1 || !signs.input_is_console) return false;
    for (int i = 1; i < argc; ++i)
        if (argv[i][0] == '-' || command_word(argv[i])) return false;
    return true;
}

int run_explorer(int argc, char **argv, FILE *in, FILE *out) {
    if (argc < 2) {
        fputs("trailmark-inspect checks the game's saves (RP4 and GST files) for the data\n"
              "that trailmark keeps in them for other plugins.\n"
              "\n"
              "To check a save, drag it (or several) onto trailmark-inspect.exe.\n"
              "To repair one, or for everything else, open a command prompt in this\n"
              "folder and run: trailmark-inspect --help\n",
              out);
    }
    int code = EXIT_FINE;
    for (int i = 1; i < argc; ++i) {
        FileReport r;
        examine(argv[i], r);
        print_text(out, r);
        fputc('\n', out);
        int here = r.kind == KIND_UNREADABLE ? EXIT_IO
                   : !r.recognised()         ? EXIT_UNRECOGNISED
                   : r.damaged()             ? EXIT_DAMAGED
                                             : EXIT_FINE;
        if (here > code) code = here;
    }
    if (argc >= 2) fputs("Nothing was changed.\n", out);
    fputs("\nPress Enter to close this window.\n", out);
    fflush(out);
    for (int c = fgetc(in); c != EOF && c != '\n'; c = fgetc(in)) {
    }
    return code;
}
