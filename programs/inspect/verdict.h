/* What a report means to a player: a word, one plain sentence, and what to
   do next. The technical findings follow it in every report. */
#ifndef TRAILMARK_TOOLS_INSPECT_VERDICT_H
#define TRAILMARK_TOOLS_INSPECT_VERDICT_H

#include <stdint.h>

#include "programs/inspect/inspect.h"

struct Verdict {
    /* "ok", "damaged", "foreign data", "not recognised", "ambiguous" or
       "unreadable". */
    const char *word = "";
    char sentence[600] = {0};
    char next[20000] = {0}; /* empty when nothing needs doing */
};

/* Where the player reads it: at a prompt, where a repair is a command to
   run, or in the window of dropped files, which asks before it repairs. */
enum Reader { READER_PROMPT, READER_WINDOW };

void judge(const FileReport &r, Verdict &v, Reader reader = READER_PROMPT);

/* "byte" for 1, "bytes" for any other count. */
const char *bytes_word(uint64_t n);

/* The player's reason a damaged block fails its first check. */
const char *damage_in_words(BlockRule rule);

#endif
