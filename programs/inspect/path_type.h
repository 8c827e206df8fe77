/* What stands at a path before the tool opens it: a save is a plain file,
   and opening anything else can fail oddly or wait forever (a FIFO waits
   for a writer). */
#ifndef TRAILMARK_TOOLS_INSPECT_PATH_TYPE_H
#define TRAILMARK_TOOLS_INSPECT_PATH_TYPE_H

#include <stddef.h>

enum PathType {
    PATH_MISSING, /* nothing, or not reachable: opening it says why */
    PATH_FILE,
    PATH_FOLDER,
    PATH_LINK,  /* only when links are not followed */
    PATH_OTHER  /* a FIFO, device or socket */
};

/* follow: a link counts as what it points to. */
PathType path_type(const char *path, bool follow);

/* Why a path of this type is not read, as the end of an error line; null
   for PATH_FILE and PATH_MISSING. */
const char *path_type_refusal(const char *path, PathType type, char *out, size_t size);

/* Where the link at path points, as stored; empty when unknown. */
void link_target(const char *path, char *out, size_t size);

#endif
