#define _CRT_RAND_S /* rand_s */
#include "programs/inspect/out_file.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "programs/inspect/move_no_replace.h"
#include "programs/inspect/system_error.h"

#ifdef _WIN32
#include <process.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

/* The folder part of path, "." when it has none. */
bool folder_of(const char *path, char *out, size_t size) {
    const char *slash = strrchr(path, '/');
#ifdef _WIN32
    const char *back = strrchr(path, '\\');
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

/* 64 bits nobody else can predict, as 16 hex digits. */
void random_word(char out[17]) {
    unsigned int w[2] = {0, 0};
#ifdef _WIN32
    if (rand_s(&w[0]) != 0 || rand_s(&w[1]) != 0) {
#else
    if (getentropy(w, sizeof w) != 0) {
#endif
        /* Predictable, but the exclusive create keeps it safe. */
        static unsigned counter = 0;
#ifdef _WIN32
        w[0] = (unsigned)time(nullptr) ^ (unsigned)_getpid();
#else
        w[0] = (unsigned)time(nullptr) ^ (unsigned)getpid();
#endif
        w[1] = ++counter * 2654435761u;
    }
    snprintf(out, 17, "%08x%08x", w[0], w[1]);
}

/* The identity of what stands at path, the link itself for a link. */
bool name_identity(const char *path, unsigned long long *volume, unsigned long long *index) {
#ifdef _WIN32
    HANDLE h = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info;
    bool ok = GetFileInformationByHandle(h, &info) != 0;
    CloseHandle(h);
    if (!ok) return false;
    *volume = info.dwVolumeSerialNumber;
    *index = ((unsigned long long)info.nFileIndexHigh << 32) | info.nFileIndexLow;
#else
    struct stat st;
    if (lstat(path, &st) != 0) return false;
    *volume = (unsigned long long)st.st_dev;
    *index = (unsigned long long)st.st_ino;
#endif
    return true;
}

bool handle_identity(HANDLE h, unsigned long long *volume, unsigned long long *index) {
#ifdef _WIN32
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h, &info)) return false;
    *volume = info.dwVolumeSerialNumber;
    *index = ((unsigned long long)info.nFileIndexHigh << 32) | info.nFileIndexLow;
#else
    struct stat st;
    if (fstat(k32_descriptor(h), &st) != 0) return false;
    *volume = (unsigned long long)st.st_dev;
    *index = (unsigned long long)st.st_ino;
#endif
    return true;
}

#ifdef _WIN32
const DWORD kWriteAccess = GENERIC_WRITE | FILE_READ_ATTRIBUTES;
#else
const DWORD kWriteAccess = GENERIC_WRITE;
#endif

/* The permission bits a copy of `like` gets: its read, write and execute
   bits only, so that a copy of a setuid or setgid file never becomes one.
   -1 for the defaults of a new file. */
#ifndef _WIN32
long wanted_mode(const char *like) {
    struct stat st;
    if (like != nullptr && stat(like, &st) == 0) return (long)(st.st_mode & 0777);
    return -1;
}
#endif

}  // namespace

bool OutFile::failed(const char *what) {
    snprintf(error_, sizeof error_, "%s: %s", what, LastError().text);
    return false;
}

bool OutFile::create_exclusive(const char *path, const char *like) {
    exists_ = false;
#ifndef _WIN32
    long mode = wanted_mode(like);
    /* A new file is made 0666 less the umask: with the umask set to what
       the copy must not have, it is made with no bit it should lack, never
       open to others even for a moment. Execute bits, which a new file
       never gets, are added once it exists. */
    mode_t umask_before = mode >= 0 ? umask((mode_t)(0777 & ~mode)) : 0;
#else
    (void)like; /* a new file takes the folder's defaults; a rename keeps them */
#endif
    file_ = CreateFileA(path, kWriteAccess, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
#ifndef _WIN32
    if (mode >= 0) umask(umask_before);
#endif
    if (file_ == INVALID_HANDLE_VALUE) {
        DWORD code = GetLastError();
        exists_ = code == 80 || code == 183; /* ERROR_FILE_EXISTS, ERROR_ALREADY_EXISTS */
        return failed("cannot create");
    }
    snprintf(temp_, sizeof temp_, "%s", path);
    if (!handle_identity(file_, &volume_, &index_)) {
        failed("cannot read back the file just created");
        abandon();
        return false;
    }
#ifndef _WIN32
    if (mode > 0 && (mode & 0111) != 0 && fchmod(k32_descriptor(file_), (mode_t)mode) != 0) {
        snprintf(error_, sizeof error_, "cannot set the permissions of the new file: %s (errno %d)",
                 strerror(errno), errno);
        abandon();
        return false;
    }
#endif
    return true;
}

bool OutFile::still_ours(const char *path) {
    unsigned long long volume, index;
    return name_identity(path, &volume, &index) && volume == volume_ && index == index_;
}

bool OutFile::open(const char *target, const char *like) {
    abandon();
    target_ = target;
    char folder[sizeof temp_ - 64];
    if (!folder_of(target, folder, sizeof folder)) {
        snprintf(error_, sizeof error_, "path too long");
        return false;
    }
#ifdef _WIN32
    const char separator = '\\';
#else
    const char separator = '/';
#endif
    /* A name taken already (by chance, or planted) costs one more try. */
    for (int attempt = 0; attempt < 64; ++attempt) {
        char word[17], name[sizeof temp_];
        random_word(word);
        snprintf(name, sizeof name, "%s%c" OUT_FILE_TEMP_PREFIX "%s.tmp", folder, separator, word);
        if (create_exclusive(name, like)) break;
        if (!exists_) return failed("cannot create a temporary file beside it");
    }
    if (file_ == INVALID_HANDLE_VALUE) {
        snprintf(error_, sizeof error_, "cannot create a temporary file beside it: every name tried was taken");
        return false;
    }
    return true;
}

bool OutFile::write(const void *data, uint32_t count) {
    DWORD written = 0;
    if (!WriteFile(file_, data, count, &written, nullptr)) return failed("cannot write");
    if (written != count) {
        snprintf(error_, sizeof error_, "cannot write: %lu of %u bytes written", (unsigned long)written, count);
        return false;
    }
    return true;
}

bool OutFile::finish() {
    if (!FlushFileBuffers(file_)) return failed("cannot flush");
#ifdef _WIN32
    /* Closed before the rename, which Windows refuses over an open file.
       Elsewhere it stays open for place(), and renamed() closes it. */
    HANDLE file = file_;
    file_ = INVALID_HANDLE_VALUE;
    if (!CloseHandle(file)) return failed("cannot close");
#endif
    return true;
}

bool OutFile::replace() {
    /* The name must still be the file written: a link or another file put
       there would go over the target. */
    if (!still_ours(temp_)) {
        snprintf(error_, sizeof error_, "the temporary file was replaced by something else while being written; "
                                        "nothing changed");
        return false;
    }
#ifdef _WIN32
    if (!MoveFileExA(temp_, target_, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return failed("cannot replace the file");
#else
    if (rename(temp_, target_) != 0) {
        snprintf(error_, sizeof error_, "cannot replace the file: %s (errno %d)", strerror(errno), errno);
        return false;
    }
#endif
    return renamed();
}

bool OutFile::place() {
    exists_ = false;
#ifndef _WIN32
    /* Linked by its descriptor, not by its name: nothing put at the
       temporary name can reach the target. The link fails when something
       stands at the target, as the rename below would. */
    char by_descriptor[40];
    snprintf(by_descriptor, sizeof by_descriptor, "/proc/self/fd/%d", k32_descriptor(file_));
    if (linkat(AT_FDCWD, by_descriptor, AT_FDCWD, target_, AT_SYMLINK_FOLLOW) == 0) {
        if (still_ours(temp_)) unlink(temp_);
        return renamed();
    }
    if (errno != ENOENT) { /* ENOENT: no /proc; by name, then */
        exists_ = errno == EEXIST;
        snprintf(error_, sizeof error_, "cannot put the new file in place: %s (errno %d)", strerror(errno), errno);
        return false;
    }
#endif
    if (!still_ours(temp_)) {
        snprintf(error_, sizeof error_, "the temporary file was replaced by something else while being written");
        return false;
    }
    bool exists;
    if (!move_no_replace(temp_, target_, &exists)) {
        exists_ = exists;
#ifdef _WIN32
        return failed("cannot put the new file in place");
#else
        snprintf(error_, sizeof error_, "cannot put the new file in place: %s (errno %d)", strerror(errno), errno);
        return false;
#endif
    }
    return renamed();
}

bool OutFile::withdraw() {
    if (!still_ours(target_)) {
        snprintf(error_, sizeof error_, "the new file was replaced by something else");
        return false;
    }
#ifdef _WIN32
    if (!DeleteFileA(target_)) return failed("cannot take the new file away");
#else
    if (unlink(target_) != 0) {
        snprintf(error_, sizeof error_, "cannot take the new file away: %s (errno %d)", strerror(errno), errno);
        return false;
    }
#endif
    return true;
}

bool OutFile::renamed() {
#ifndef _WIN32
    CloseHandle(file_);
    file_ = INVALID_HANDLE_VALUE;
    /* Make the rename itself durable. */
    char folder[sizeof temp_];
    if (folder_of(target_, folder, sizeof folder)) {
        int fd = ::open(folder, O_RDONLY);
        if (fd >= 0) {
            fsync(fd);
            close(fd);
        }
    }
#endif
    temp_[0] = '\0';
    return true;
}

void OutFile::abandon() {
    if (file_ != INVALID_HANDLE_VALUE) {
        CloseHandle(file_);
        file_ = INVALID_HANDLE_VALUE;
    }
    /* Only what this object created: never a file or link put in its place. */
    if (temp_[0] != '\0' && still_ours(temp_)) {
#ifdef _WIN32
        DeleteFileA(temp_);
#else
        unlink(temp_);
#endif
    }
    temp_[0] = '\0';
}
