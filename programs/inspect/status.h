/* A file's state in one word for scripts (the JSON's "status") and the
   count of each over many files, as a summary line for people. */
#ifndef TRAILMARK_TOOLS_INSPECT_STATUS_H
#define TRAILMARK_TOOLS_INSPECT_STATUS_H

#include <stdio.h>

#include "programs/inspect/inspect.h"

enum FileStatus {
    STATUS_OK,             /* an intact block */
    STATUS_DAMAGED,        /* a damaged or torn block */
    STATUS_NO_BLOCK,       /* the game's content alone */
    STATUS_FOREIGN,        /* bytes behind the game's content that are not trailmark's */
    STATUS_NOT_RECOGNISED, /* not an RP4 or GST file, or one that fits both */
    STATUS_UNREADABLE,
    STATUS_COUNT
};

FileStatus status_of(const FileReport &r);
/* "ok", "damaged", "no-block", "foreign", "not-recognised", "unreadable". */
const char *status_name(FileStatus status);
inline const char *file_status(const FileReport &r) { return status_name(status_of(r)); }

/* Why a file needs no repair, in the player's words. */
const char *fine_in_words(const FileReport &r);

/* How many files of each status. */
struct Tally {
    int count[STATUS_COUNT] = {0};
    int total = 0;
    void add(FileStatus s) {
        ++count[s];
        ++total;
    }
};

/* "300 files: 262 ok, 20 damaged, 12 not trailmark's, 6 not recognised",
   the statuses no file has left out, and a newline. */
void print_summary(FILE *out, const Tally &tally);

#endif
