#include "programs/inspect/original.h"

#include <stdio.h>
#include <string.h>

#include "programs/inspect/move_no_replace.h"
#include "programs/inspect/same_file.h"
#include "programs/inspect/system_error.h"
#include "programs/inspect/wide.h"

#ifdef _WIN32
#include <windows.h>

namespace {

/* SetFileInformationByHandle wants a full path in UTF-16. */
struct RenameInfo {
    union {
        FILE_RENAME_INFO info;
        unsigned char bytes[sizeof(FILE_RENAME_INFO) + 2 * MAX_PATH * sizeof(WCHAR)];
    };
    DWORD size = 0;
    bool make(const char *name) {
        memset(bytes, 0, sizeof bytes);
        Wide wide(name);
        DWORD chars = GetFullPathNameW(wide.c_str(), 2 * MAX_PATH, info.FileName, nullptr);
        if (!wide.ok() || chars == 0 || chars >= 2 * MAX_PATH) return false;
        info.ReplaceIfExists = FALSE;
        info.RootDirectory = nullptr;
        info.FileNameLength = chars * sizeof(WCHAR);
        size = (DWORD)(sizeof(FILE_RENAME_INFO) + info.FileNameLength);
        return true;
    }
};

bool rename_held(HANDLE h, const char *name, bool *exists) {
    *exists = false;
    RenameInfo r;
    if (!r.make(name)) return false;
    if (SetFileInformationByHandle(h, FileRenameInfo, &r.info, r.size)) return true;
    DWORD code = GetLastError();
    *exists = code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS;
    return false;
}

}  // namespace

Original::Original(const char *path, bool movable)
    : h_(CreateFileW(Wide(path).c_str(), GENERIC_READ | (movable ? DELETE : 0), FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, nullptr)),
      path_(path) {
    if (ok() && GetFileType(h_) != FILE_TYPE_DISK) {
        close();
        SetLastError(ERROR_ACCESS_DENIED);
    }
}

unsigned long Original::names() const {
    BY_HANDLE_FILE_INFORMATION info;
    return GetFileInformationByHandle(h_, &info) ? info.nNumberOfLinks : 0;
}

bool Original::failed(const char *what) {
    snprintf(error_, sizeof error_, "%s: %s", what, LastError().text);
    return false;
}

Aside Original::take_aside(const char *name) {
    bool exists;
    if (!rename_held(h_, name, &exists)) {
        failed("cannot move it aside");
        return exists ? ASIDE_TAKEN : ASIDE_FAILED;
    }
    snprintf(aside_, sizeof aside_, "%s", name);
    return ASIDE_DONE;
}

bool Original::put_back() {
    bool exists;
    if (!rename_held(h_, path_, &exists)) return failed("cannot move it back");
    aside_[0] = '\0';
    return true;
}

/* Opened sharing read access only: a program that writes the file cannot
   have it open, nor open it while it is held. */
Hold Original::hold() { return HOLD_DONE; }

bool Original::undisturbed() const { return true; }

/* Takes the read-only attribute off the file held, by its name aside and
   only while that name is still the file held. */
bool Original::without_read_only() {
    BY_HANDLE_FILE_INFORMATION held;
    FileIdentity there;
    if (!GetFileInformationByHandle(h_, &held) || !(held.dwFileAttributes & FILE_ATTRIBUTE_READONLY) ||
        !file_identity(aside_, &there) || there.volume != held.dwVolumeSerialNumber ||
        there.index != (((unsigned long long)held.nFileIndexHigh << 32) | held.nFileIndexLow))
        return false;
    return SetFileAttributesW(Wide(aside_).c_str(), held.dwFileAttributes & ~(DWORD)FILE_ATTRIBUTE_READONLY) != 0;
}

bool Original::remove() {
    /* A read-only original goes as well (the stripped file kept the
       attribute); systems without the flag delete what is not read-only. */
    /* FileDispositionInfoEx with FILE_DISPOSITION_FLAG_DELETE and
       FILE_DISPOSITION_FLAG_IGNORE_READONLY_ATTRIBUTE (Windows 10 1809),
       spelled out for headers that target older systems. */
    const FILE_INFO_BY_HANDLE_CLASS kDispositionEx = (FILE_INFO_BY_HANDLE_CLASS)21;
    DWORD gone_anyway = 0x1 | 0x10;
    FILE_DISPOSITION_INFO gone = {TRUE};
    bool deleting = SetFileInformationByHandle(h_, kDispositionEx, &gone_anyway, sizeof gone_anyway) ||
                    SetFileInformationByHandle(h_, FileDispositionInfo, &gone, sizeof gone) ||
                    (without_read_only() && SetFileInformationByHandle(h_, FileDispositionInfo, &gone, sizeof gone));
    if (!deleting) return failed("cannot delete it");
    close();
    /* Deleted as the handle closes: said only once it is gone. */
    FileIdentity left;
    if (file_identity(aside_, &left)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return failed("cannot delete it");
    }
    aside_[0] = '\0';
    return true;
}

#else
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace {

bool same_as_held(HANDLE h, const char *name) {
    struct stat held, there;
    return fstat(k32_descriptor(h), &held) == 0 && lstat(name, &there) == 0 && held.st_dev == there.st_dev &&
           held.st_ino == there.st_ino;
}

}  // namespace

Original::Original(const char *path, bool)
    : h_(CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)),
      path_(path) {}

unsigned long Original::names() const {
    struct stat st;
    return fstat(k32_descriptor(h_), &st) == 0 ? (unsigned long)st.st_nlink : 0;
}

bool Original::failed(const char *what) {
    snprintf(error_, sizeof error_, "%s: %s (errno %d)", what, strerror(errno), errno);
    return false;
}

namespace {

/* File systems whose other writers a lease does not hold: those of other
   machines (NFS, SMB/CIFS, 9p) and FUSE, whose daemon writes for programs
   the kernel never sees (ntfs-3g for a shared NTFS drive, for one). */
const char *unleasable_file_system(int fd) {
    struct statfs fs;
    if (fstatfs(fd, &fs) != 0) return nullptr;
    switch ((unsigned long)fs.f_type & 0xFFFFFFFFul) {
    case 0x65735546ul: return "FUSE";
    case 0x6969ul: return "NFS";
    case 0x517Bul: return "SMB";
    case 0xFF534D42ul: return "CIFS";
    case 0xFE534D42ul: return "SMB2";
    case 0x01021997ul: return "9p";
    default: return nullptr;
    }
}

}  // namespace

Hold Original::hold() {
    if (const char *kind = unleasable_file_system(k32_descriptor(h_))) {
        snprintf(error_, sizeof error_, "is on a %s file system, where other machines or the file system's own "
                 "program can write it while strip runs", kind);
        return HOLD_FAILED;
    }
    /* A broken lease is announced with SIGIO, which would end the program:
       strip asks instead (undisturbed()). */
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGIO, &ignore, &sigio_before_);
    if (fcntl(k32_descriptor(h_), F_SETLEASE, F_WRLCK) == 0) {
        leased_ = true;
        return HOLD_DONE;
    }
    int code = errno;
    sigaction(SIGIO, &sigio_before_, nullptr);
    errno = code;
    if (code == EAGAIN) return HOLD_IN_USE;
    failed("cannot be held against other programs (a write lease, fcntl F_SETLEASE)");
    return HOLD_FAILED;
}

/* An opener breaks the lease: its type turns to F_UNLCK, and the opener
   waits until strip lets go or the system's lease-break-time ends it. */
bool Original::undisturbed() const { return leased_ && fcntl(k32_descriptor(h_), F_GETLEASE) == F_WRLCK; }

Aside Original::take_aside(const char *name) {
    bool exists;
    if (!move_no_replace(path_, name, &exists)) {
        failed("cannot move it aside");
        return exists ? ASIDE_TAKEN : ASIDE_FAILED;
    }
    snprintf(aside_, sizeof aside_, "%s", name);
    return same_as_held(h_, name) ? ASIDE_DONE : ASIDE_OTHER;
}

bool Original::put_back() {
    /* Only a plain file goes back: a link put at the name meanwhile is not
       what was moved. */
    struct stat st;
    if (lstat(aside_, &st) != 0) return failed("cannot move it back");
    if (!S_ISREG(st.st_mode)) {
        snprintf(error_, sizeof error_, "cannot move it back: what stands there now is no plain file");
        return false;
    }
    bool exists;
    if (!move_no_replace(aside_, path_, &exists)) return failed("cannot move it back");
    aside_[0] = '\0';
    return true;
}

bool Original::remove() {
    if (!same_as_held(h_, aside_)) {
        errno = EEXIST;
        return failed("cannot delete it: something else stands at its name");
    }
    if (unlink(aside_) != 0) return failed("cannot delete it");
    aside_[0] = '\0';
    return true;
}

#endif

void Original::close() {
#ifndef _WIN32
    if (leased_) {
        fcntl(k32_descriptor(h_), F_SETLEASE, F_UNLCK);
        sigaction(SIGIO, &sigio_before_, nullptr);
        leased_ = false;
    }
#endif
    if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
    h_ = INVALID_HANDLE_VALUE;
}
