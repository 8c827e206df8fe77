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

    /* Creates the temporary file, with its final permission bits from the
       start: those of `like`, an existing file (never setuid, setgid or
       sticky), or with null the defaults of a new file. A copy of `like`
       also gets its owner and group (Linux: a strip run as root leaves the
       player's file the player's) or its read-only attribute (Windows),
       and with keep_time its modification time, set by finish(). */
    bool open(const char *target, const char *like, bool keep_time = false);
    bool exists() const { return exists_; }

    bool write(const void *data, uint32_t count);
    /* Flushes, closes and renames over the target. */
    bool commit() { return finish() && replace(); }
    /* The two halves of commit: all bytes flushed and the temporary file
       closed; then the rename over the target. */
    bool finish();
    bool replace();
    /* Instead of replace(): the new file put at a target nothing stands
       at, on Linux by its descriptor (linkat of /proc/self/fd), so that
       nothing put at the temporary name can take its place. False with
       exists() true when something stands there; the target is not
       touched. */
    bool place();
    /* After place(): takes the new file away from the target again, if it
       is still the file placed there. */
    bool withdraw();
    /* Removes the file this object created, if it is not committed; the
       target stays as it was. */
    void abandon();

    /* What failed, for the one-line error. */
    const char *error() const { return error_; }

private:
    bool failed(const char *what);
    bool create_exclusive(const char *path, const char *like);
    bool take_likeness(const char *like);
    bool keep_owner();
    bool set_times();
    bool renamed();
    bool still_ours(const char *path);

    HANDLE file_ = INVALID_HANDLE_VALUE;
    const char *target_ = nullptr; /* null: no rename */
    bool exists_ = false;
    unsigned long long volume_ = 0, index_ = 0; /* the created file's identity */
    char temp_[4096] = {0}; /* the created file, until committed */
    /* What the copy takes from `like`. */
    bool like_known_ = false, keep_time_ = false;
#ifdef _WIN32
    DWORD like_attributes_ = 0;
    FILETIME like_created_ = {0, 0}, like_written_ = {0, 0};
#else
    long like_mode_ = -1; /* -1: the defaults of a new file */
    unsigned long like_uid_ = 0, like_gid_ = 0;
    long long like_seconds_[2] = {0, 0}, like_nanoseconds_[2] = {0, 0}; /* access, modification */
#endif
    char error_[400] = {0};
};

#endif
