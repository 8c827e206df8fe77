/*
 * Builds a file under a temporary name in the target's folder and then renames it over the target.
 * The order is open(), any number of write() calls, finish(), replace(). Two members carry the
 * state between them: file_ is valid while the handle is open, and temp_ is non-empty while there
 * is a temporary file to remove. abandon() clears both. The steps that can fail return false and
 * leave a message in error_.
 */
#include "tools/inspect/out_file.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

/* The folder part of path, "." when it has none. */
bool folder_of(const char *path, char *out, size_t size) {
    // Cuts at the last separator: "a/b.rp4" gives "a", "b.rp4" gives "." and "/b.rp4" gives "/".
    const char *slash = strrchr(path, '/');
#ifdef _WIN32
    const char *back = strrchr(path, '\\');
    // Windows takes both separators, so whichever comes later in the path ends the folder part.
    if (back != nullptr && (slash == nullptr || back > slash)) slash = back;
#endif
    size_t n = slash == nullptr ? 0 : (size_t)(slash - path);
    if (slash == path) n = 1; /* the root folder */
    if (n + 1 > size) return false;
    if (n == 0) {
        strcpy(out, ".");
    } else {
        memcpy(out, path, n);
        out[n] = '\0';
    }
    return true;
}

}  // namespace

bool OutFile::failed(const char *what) {
    // Read first, before another call can change the last error.
    unsigned long code = (unsigned long)GetLastError();
    snprintf(error_, sizeof error_, "%s (error %lu)", what, code);
    return false;
}

bool OutFile::open(const char *target, const char *like) {
    // Drops an unfinished file from an earlier open(), which would otherwise be left behind when
    // temp_ is overwritten.
    abandon();
    // Only the pointer is kept, so the string must live until replace() is done.
    target_ = target;
    // The 32 bytes held back leave room for the temporary name: the slash, the 25 characters after
    // it and the NUL take 27.
    char folder[sizeof temp_ - 32];
    if (!folder_of(target, folder, sizeof folder)) {
        snprintf(error_, sizeof error_, "path too long");
        return false;
    }
#ifdef _WIN32
    if (GetTempFileNameA(folder, "tmi", 0, temp_) == 0) {
        temp_[0] = '\0';
        return failed("cannot create a temporary file beside it");
    }
    (void)like; /* a new file takes the folder's defaults; a rename keeps them */
#else
    snprintf(temp_, sizeof temp_, "%s/.trailmark-inspect.XXXXXX", folder);
    int fd = mkstemp(temp_);
    if (fd < 0) {
        snprintf(error_, sizeof error_, "cannot create a temporary file beside it: %s", strerror(errno));
        temp_[0] = '\0';
        return false;
    }
    struct stat st;
    mode_t mode;
    if (like != nullptr && stat(like, &st) == 0) {
        mode = st.st_mode & 07777;
    } else {
        // The mask can only be read by setting it, so it is set to 0 and put back at once. A mask
        // of 022 gives mode 0644.
        mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    int mode_set = fchmod(fd, mode);
    close(fd);
    if (mode_set != 0) {
        snprintf(error_, sizeof error_, "cannot set the permissions of the temporary file: %s", strerror(errno));
        abandon();
        return false;
    }
#endif
    file_ = CreateFileA(temp_, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file_ == INVALID_HANDLE_VALUE) {
        // The message is made before abandon(), whose own calls could change the error code.
        failed("cannot open the temporary file");
        abandon();
        return false;
    }
    return true;
}

bool OutFile::write(const void *data, uint32_t count) {
    DWORD written = 0;
    if (!WriteFile(file_, data, count, &written, nullptr)) return failed("cannot write");
    // A call that succeeds but writes fewer bytes counts as a failure; the rest is not retried.
    if (written != count) {
        snprintf(error_, sizeof error_, "cannot write: %lu of %u bytes written", (unsigned long)written, count);
        return false;
    }
    return true;
}

bool OutFile::finish() {
    if (!FlushFileBuffers(file_)) return failed("cannot flush");
    HANDLE file = file_;
    // Cleared before the close, so that abandon() does not close the same handle again if
    // CloseHandle fails.
    file_ = INVALID_HANDLE_VALUE;
    if (!CloseHandle(file)) return failed("cannot close");
    return true;
}

// Needs finish() first: the handle shares no access, and Windows would refuse to move the file
// while it is open. After a failure temp_ is still set, so abandon() removes the temporary file.
bool OutFile::replace() {
#ifdef _WIN32
    if (!MoveFileExA(temp_, target_, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return failed("cannot replace the file");
#else
    if (rename(temp_, target_) != 0) {
        snprintf(error_, sizeof error_, "cannot replace the file: %s", strerror(errno));
        return false;
    }
    /* Make the rename itself durable. */
    char folder[sizeof temp_];
    // The rename has already happened, so a failure to open or sync the folder is not reported.
    if (folder_of(target_, folder, sizeof folder)) {
        int fd = ::open(folder, O_RDONLY);
        if (fd >= 0) {
            fsync(fd);
            close(fd);
        }
    }
#endif
    // Nothing is left under the temporary name, and the empty string keeps the destructor from
    // deleting it.
    temp_[0] = '\0';
    return true;
}

// Closes before deleting, because Windows does not delete a file that is open without delete
// sharing. It may be called repeatedly, as each part clears its own state.
void OutFile::abandon() {
    if (file_ != INVALID_HANDLE_VALUE) {
        CloseHandle(file_);
        file_ = INVALID_HANDLE_VALUE;
    }
    if (temp_[0] != '\0') {
#ifdef _WIN32
        DeleteFileA(temp_);
#else
        unlink(temp_);
#endif
        temp_[0] = '\0';
    }
}
