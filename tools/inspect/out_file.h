/* A file written whole or not at all: the bytes go to a new temporary file
   beside the target, which replaces the target by a rename only once all
   of them are written and flushed. */
#ifndef TRAILMARK_TOOLS_INSPECT_OUT_FILE_H
#define TRAILMARK_TOOLS_INSPECT_OUT_FILE_H

#include <stddef.h>
#include <stdint.h>

#include "host/winapi.h"

class OutFile {
public:
    OutFile() = default;
    OutFile(const OutFile &) = delete;
    OutFile &operator=(const OutFile &) = delete;
    ~OutFile() { abandon(); }

    /* Creates the temporary file. like: an existing file whose permissions
       the result takes (null for the defaults of a new file). */
    bool open(const char *target, const char *like);
    bool write(const void *data, uint32_t count);
    /* Flushes, closes and renames over the target. */
    bool commit() { return finish() && replace(); }
    /* The two halves of commit: all bytes flushed and the temporary file
       closed; then the rename over the target. */
    bool finish();
    bool replace();
    /* Removes the temporary file, if any; the target stays as it was. */
    void abandon();

    /* What failed, for the one-line error. */
    const char *error() const { return error_; }

private:
    bool failed(const char *what);

    HANDLE file_ = INVALID_HANDLE_VALUE;
    const char *target_ = nullptr;
    char temp_[4096] = {0};
    char error_[160] = {0};
};

#endif
