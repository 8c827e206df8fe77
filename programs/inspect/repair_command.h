/* The repair command a report suggests, as a line a player may paste into
   bash, cmd or PowerShell: a name goes into it only when none of the
   three would read anything in it but the name. */
#ifndef TRAILMARK_TOOLS_INSPECT_REPAIR_COMMAND_H
#define TRAILMARK_TOOLS_INSPECT_REPAIR_COMMAND_H

#include <stddef.h>

#include "programs/inspect/inspect.h"

/* Whether path, in double quotes, is the same one word to all three
   shells: ASCII letters and digits, space and . , _ - + = @ : / and
   single backslashes, and letters beyond ASCII other than the
   punctuation, quotes and spaces of U+2000..U+206F (PowerShell reads
   U+2018..U+201E as quotes); so no quote, $, `, %, !, ^ or pair of
   backslashes that one of them would act on. */
bool paste_safe(const char *path);

/* The command that repairs r's file, keeping --kind when it was given:
   true with the line in out, false (out empty) when the name is not
   paste_safe or the line does not fit. */
bool repair_command(const FileReport &r, char *out, size_t size);

#endif
