/* The commands of trailmark-inspect, each returning its exit code. */
#ifndef TRAILMARK_TOOLS_INSPECT_COMMANDS_H
#define TRAILMARK_TOOLS_INSPECT_COMMANDS_H

#include <stdint.h>
#include <stdio.h>

#include "programs/inspect/inspect.h"

/* What every command takes from the command line besides its files. */
struct CommandOptions {
    bool json = false;
    const char *output = nullptr; /* -o */
    KindChoice kind = CHOICE_NONE; /* --kind */
    bool no_backup = false;        /* strip: --no-backup */
    bool force = false;            /* --force: -o may replace an existing file */
    bool new_time = false;         /* strip: --new-time, the stripped file dated now */
};

/* Inspecting (verify false) and verify over every file. */
int run_report(char **files, int n, const CommandOptions &options, bool verify, FILE *out, FILE *err);
int run_extract(const char *path, const char *name, const CommandOptions &options, FILE *out, FILE *err);

/* strip: back to the game's own content. repair: the least cut that makes
   the file load again (programs/inspect/repair.h). */
enum CutMode { CUT_STRIP, CUT_REPAIR };
enum CutAction { CUT_FAILED, CUT_NONE, CUT_TRAILING, CUT_BLOCK };

/* What strip or repair did to one file. */
struct CutResult {
    const char *status = "unreadable"; /* the file's status before (status.h) */
    CutAction action = CUT_FAILED;
    uint64_t removed = 0;   /* bytes cut off the end */
    char backup[4200] = {0}; /* where the original is kept; empty: nowhere */
    char message[9000] = {0}; /* the line for standard output; empty when it failed */
    bool in_use = false;      /* it failed since another program has the file open */
};

/* One file; why it failed goes to err. Returns the exit code. */
int cut_file(const char *path, const CommandOptions &options, CutMode mode, CutResult &result, FILE *err);
/* Every file in turn, its line on out (or with --json one object each). */
int run_cuts(char **files, int n, const CommandOptions &options, CutMode mode, FILE *out, FILE *err);

/* "trailmark-inspect: PATH: ..." on err, the path made printable (names
   in the format's arguments are the caller's to make printable). */
void error_line(FILE *err, const char *path, const char *format, ...);
/* Reports on err why the examined file cannot be used, if it cannot: the
   exit code, 0 when it can. */
int usable(const FileReport &r, FILE *err);

extern const char kProgram[];

/* Puts a finished OUT in place: beside nothing unless --force was given,
   so that no existing file is replaced unasked. Says why on err when it
   is not placed: the exit code, 0 when placed. */
class OutFile;
int put_output(OutFile &file, const char *output, bool force, FILE *err);

/* Whether word is one of the commands (verify, extract, strip, repair). */
bool command_word(const char *word);

#endif
