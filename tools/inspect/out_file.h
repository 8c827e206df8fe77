/* A file written whole or not at all: the bytes go to a new temporary file
   beside the target, which replaces the target by a rename only once all
   of them are written and flushed.

   The temporary file gets a random name and is created exclusively (no
   file or link may stand at that name), and every byte goes through the
   handle that created it: in a folder others can write, nobody can steer
   the bytes into another file by putting a link at the name. */
#ifndef TRAILMARK_TOOLS_INSPECT_OUT_FILE_H
#define TRAILMARK_TOOLS_INSPECT_OUT_FILE_H

#include <stddef.h>
#include <stdint.h>

#include "host/winapi.h"

/* The prefix of every temporary file's name. */
#define OUT_FILE_TEMP_PREFIX ".trailmark-inspect-"

class OutFile {
public:
    OutFile() = default;
    OutFile(const OutFile &) = delete;
    OutFile &operator=(const OutFile &) = delete;
    ~OutFile() { abandon(); }

    /* Creates the temporary file. like: an existing file whose permission
       bits (never setuid, setgid or sticky) the result takes; null for the
       defaults of a new file. */
    bool open(const char *target, const char *like);
    /* Creates `path` itself, exclusively, with the permission bits of
       `like` as open() gives them: finish() then flushes and closes it,
       and keep() keeps it. False with exists() true when something already
       stands at path. */
    bool create(const char *path, const char *like);
    void keep() { temp_[0] = '\0'; }
    /* Whether the name this object created still names the file it wrote. */
    bool intact() { return still_ours(temp_); }
    bool exists() const { return exists_; }

    bool write(const void *data, uint32_t count);
    /* Flushes, closes and renames over the target. */
    bool commit() { return finish() && replace(); }
    /* The two halves of commit: all bytes flushed and the temporary file
       closed; then the rename over the target. */
    bool finish();
    bool replace();
    /* Removes the file this object created, if it is not committed; the
       target stays as it was. */
    void abandon();

    /* What failed, for the one-line error. */
    const char *error() const { return error_; }

private:
    bool failed(const char *what);
    bool create_exclusive(const char *path);
    bool take_permissions(const char *like);
    bool still_ours(const char *path);

    HANDLE file_ = INVALID_HANDLE_VALUE;
    const char *target_ = nullptr; /* null: no rename */
    bool exists_ = false;
    unsigned long long volume_ = 0, index_ = 0; /* the created file's identity */
    char temp_[4096] = {0}; /* the created file, until committed */
    char error_[300] = {0};
};

#endif
