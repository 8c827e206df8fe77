#define _CRT_RAND_S /* rand_s */
#include "programs/inspect/out_file.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "programs/inspect/move_no_replace.h"
#include "programs/inspect/system_error.h"
#include "programs/inspect/wide.h"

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
    HANDLE h = CreateFileW(Wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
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

}  // namespace

bool OutFile::take_likeness(const char *like) {
    like_known_ = false;
    if (like == nullptr) return true;
#ifdef _WIN32
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(Wide(like).c_str(), GetFileExInfoStandard, &data)) return failed("cannot read the file's attributes");
    like_attributes_ = data.dwFileAttributes;
    like_created_ = data.ftCreationTime;
    like_written_ = data.ftLastWriteTime;
#else
    struct stat st;
    if (stat(like, &st) != 0) {
        snprintf(error_, sizeof error_, "cannot read the file's owner and mode: %s (errno %d)", strerror(errno), errno);
        return false;
    }
    /* The read, write and execute bits only, so that a copy of a setuid or
       setgid file never becomes one. */
    like_mode_ = (long)(st.st_mode & 0777);
    like_uid_ = (unsigned long)st.st_uid;
    like_gid_ = (unsigned long)st.st_gid;
    like_seconds_[0] = (long long)st.st_atim.tv_sec;
    like_nanoseconds_[0] = (long long)st.st_atim.tv_nsec;
    like_seconds_[1] = (long long)st.st_mtim.tv_sec;
    like_nanoseconds_[1] = (long long)st.st_mtim.tv_nsec;
#endif
    like_known_ = true;
    return true;
}

/* Linux: the owner and group of `like`, given before any byte is written
   (a change of owner would clear the set-id bits, which a copy never has). */
bool OutFile::keep_owner() {
#ifndef _WIN32
    if (!like_known_) return true;
    struct stat st;
    int fd = k32_descriptor(file_);
    if (fstat(fd, &st) != 0) return failed("cannot read back the file just created");
    if ((unsigned long)st.st_uid == like_uid_ && (unsigned long)st.st_gid == like_gid_) return true;
    if (fchown(fd, (uid_t)like_uid_, (gid_t)like_gid_) != 0) {
        snprintf(error_, sizeof error_, "cannot give the new file the owner and group of the original (uid %lu, gid "
                 "%lu): %s (errno %d); nothing changed", like_uid_, like_gid_, strerror(errno), errno);
        return false;
    }
#endif
    return true;
}

bool OutFile::set_times() {
    if (!like_known_ || !keep_time_) return true;
#ifdef _WIN32
    if (!SetFileTime(file_, &like_created_, nullptr, &like_written_)) return failed("cannot set the file's time");
#else
    struct timespec times[2];
    for (int i = 0; i < 2; ++i) {
        times[i].tv_sec = (time_t)like_seconds_[i];
        times[i].tv_nsec = (long)like_nanoseconds_[i];
    }
    if (futimens(k32_descriptor(file_), times) != 0) {
        snprintf(error_, sizeof error_, "cannot set the file's time: %s (errno %d)", strerror(errno), errno);
        return false;
    }
#endif
    return true;
}

bool OutFile::failed(const char *what) {
    snprintf(error_, sizeof error_, "%s: %s", what, LastError().text);
    return false;
}

bool OutFile::create_exclusive(const char *path, const char *) {
    exists_ = false;
#ifndef _WIN32
    long mode = like_known_ ? like_mode_ : -1;
    /* A new file is made 0666 less the umask: with the umask set to what
       the copy must not have, it is made with no bit it should lack, never
       open to others even for a moment. Execute bits, which a new file
       never gets, are added once it exists. */
    mode_t umask_before = mode >= 0 ? umask((mode_t)(0777 & ~mode)) : 0;
    const DWORD attributes = FILE_ATTRIBUTE_NORMAL;
#else
    /* Otherwise a new file takes the folder's defaults. A read-only file
       is created read-only, which its creating handle may still write. */
    const DWORD attributes =
        like_known_ && (like_attributes_ & FILE_ATTRIBUTE_READONLY) ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL;
#endif
#ifdef _WIN32
    file_ = CreateFileW(Wide(path).c_str(), kWriteAccess, 0, nullptr, CREATE_NEW, attributes, nullptr);
#else
    file_ = CreateFileA(path, kWriteAccess, 0, nullptr, CREATE_NEW, attributes, nullptr);
#endif
#ifndef _WIN32
    if (mode >= 0) umask(umask_before);
#endif
    if (file_ == INVALID_HANDLE_VALUE) {
        /* The caller says why, with the system's words still there. */
        DWORD code = GetLastError();
        exists_ = code == 80 || code == 183; /* ERROR_FILE_EXISTS, ERROR_ALREADY_EXISTS */
        return false;
    }
    snprintf(temp_, sizeof temp_, "%s", path);
    if (!handle_identity(file_, &volume_, &index_)) {
        failed("cannot read back the file just created");
        abandon();
        return false;
    }
    if (!keep_owner()) {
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

bool OutFile::open(const char *target, const char *like, bool keep_time) {
    abandon();
    target_ = target;
    keep_time_ = keep_time;
    if (!take_likeness(like)) return false;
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
        error_[0] = '\0';
        if (create_exclusive(name, like)) break;
        /* Made, but not made right: create_exclusive said why. */
        if (error_[0] != '\0') return false;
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
    bool ok = WriteFile(file_, data, count, &written, nullptr) != 0;
    if (ok && written == count) return true;
    DWORD code = ok ? 0 : GetLastError();
    /* ERROR_HANDLE_DISK_FULL, ERROR_DISK_FULL; a write cut short without
       a reason is a full disk as well. */
    if (ok || code == 39 || code == 112) {
        snprintf(error_, sizeof error_, "the disk is full: the new file could not be written (%lu more of %u bytes "
                 "went to a temporary file, now removed); nothing was replaced, every file is as it was",
                 (unsigned long)written, count);
        return false;
    }
    return failed("cannot write");
}

bool OutFile::finish() {
    if (!set_times()) return false;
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
    if (!MoveFileExW(Wide(temp_).c_str(), Wide(target_).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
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
    Wide target(target_);
    SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL); /* a read-only copy */
    if (!DeleteFileW(target.c_str())) return failed("cannot take the new file away");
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
        Wide temp(temp_);
        SetFileAttributesW(temp.c_str(), FILE_ATTRIBUTE_NORMAL); /* a read-only copy */
        DeleteFileW(temp.c_str());
#else
        unlink(temp_);
#endif
    }
    temp_[0] = '\0';
}
