/* Which file a path names: the same path once resolved, or one file
   reached through a link or another spelling. */
#ifndef TRAILMARK_TOOLS_INSPECT_SAME_FILE_H
#define TRAILMARK_TOOLS_INSPECT_SAME_FILE_H

#include <stddef.h>

#include "host/winapi.h"

struct FileIdentity {
    unsigned long long volume;
    unsigned long long index;
};

/* False when there is no file at path. */
bool file_identity(const char *path, FileIdentity *id);

/* Paths that resolve alike name one file even before it exists; otherwise
   false when either does not exist. */
bool same_file(const char *a, const char *b);

/* Whether the file held open, opened by `path`, stands elsewhere: path is
   a link to it. Where it stands goes to target. For Windows, and Wine,
   which marks no Unix link as a reparse point; elsewhere false (a link is
   seen before the open, and what is moved by name is checked after). */
bool reached_through_link(HANDLE held, const char *path, char *target, size_t size);

#endif
