/* Which file a path names: the same path once resolved, or one file
   reached through a link or another spelling. */
#ifndef TRAILMARK_TOOLS_INSPECT_SAME_FILE_H
#define TRAILMARK_TOOLS_INSPECT_SAME_FILE_H

struct FileIdentity {
    unsigned long long volume;
    unsigned long long index;
};

/* False when there is no file at path. */
bool file_identity(const char *path, FileIdentity *id);

/* Paths that resolve alike name one file even before it exists; otherwise
   false when either does not exist. */
bool same_file(const char *a, const char *b);

#endif
