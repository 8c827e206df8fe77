/* File calls on POSIX descriptors. A handle is the descriptor plus one, so no
   valid handle is null or INVALID_HANDLE_VALUE. Share modes are enforced as
   Windows does among the handles opened here (not against other programs
   or the C library's own opens). Failures report the Windows error codes,
   not errno values. */
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "posix/fault_state.h"

namespace {

int fd_of(HANDLE h) { return (int)((intptr_t)h - 1); }

BOOL fail(DWORD code) {
    k32_set_last_error(code);
    return FALSE;
}

BOOL fail_errno(int err) { return fail(k32_win_error(err)); }

/* Windows tells a missing file (2) from a missing folder on the way (3). */
DWORD open_error(const char *path, int err) {
    if (err != ENOENT) return k32_win_error(err);
    char parent[4096];
    size_t n = strlen(path);
    if (n >= sizeof parent) return k32_win_error(ENAMETOOLONG);
    memcpy(parent, path, n + 1);
    char *slash = strrchr(parent, '/');
    if (slash == nullptr) return 2;
    if (slash == parent) slash[1] = '\0';
    else *slash = '\0';
    struct stat st;
    return stat(parent, &st) == 0 && S_ISDIR(st.st_mode) ? 2 : 3;
}

/* Windows codes the stand-in sets itself. */
const DWORD ERROR_ACCESS_DENIED_ = 5, ERROR_INVALID_PARAMETER_ = 87, ERROR_NEGATIVE_SEEK_ = 131,
            ERROR_SHARING_VIOLATION_ = 32, ERROR_TOO_MANY_OPEN_FILES_ = 4;

/* Every handle open here, with the file it names and what it asked for and
   allows, for the share-mode check. */
struct open_file {
    int fd_plus_one; /* 0: free */
    dev_t dev;
    ino_t ino;
    DWORD access, share;
};
open_file open_files[256];

/* Windows' rule: a new open must ask only for access that every existing
   handle of the file shares, and must itself share every access that an
   existing handle holds. */
bool share_conflict(const struct stat &st, DWORD access, DWORD share) {
    for (const open_file &f : open_files) {
        if (f.fd_plus_one == 0 || f.dev != st.st_dev || f.ino != st.st_ino) continue;
        if ((access & GENERIC_READ) && !(f.share & FILE_SHARE_READ)) return true;
        if ((access & GENERIC_WRITE) && !(f.share & FILE_SHARE_WRITE)) return true;
        if ((f.access & GENERIC_READ) && !(share & FILE_SHARE_READ)) return true;
        if ((f.access & GENERIC_WRITE) && !(share & FILE_SHARE_WRITE)) return true;
    }
    return false;
}

open_file *free_slot() {
    for (open_file &f : open_files)
        if (f.fd_plus_one == 0) return &f;
    return nullptr;
}

}  // namespace

extern "C" {

HANDLE CreateFileA(LPCSTR path, DWORD access, DWORD share, void *, DWORD disposition, DWORD, HANDLE) {
    if (k32_take_fault(K32_OPEN, K32_OPEN)) {
        fail(K32_INJECTED_ERROR);
        return INVALID_HANDLE_VALUE;
    }
    if (path == nullptr || (disposition != OPEN_EXISTING && disposition != CREATE_NEW)) {
        fail(ERROR_INVALID_PARAMETER_);
        return INVALID_HANDLE_VALUE;
    }
    int flags = (access & GENERIC_WRITE) ? ((access & GENERIC_READ) ? O_RDWR : O_WRONLY) : O_RDONLY;
    /* CREATE_NEW: only a name nothing stands at, not even a link; a new
       file gets the defaults (the umask). Non-blocking, so that a FIFO at
       the path is refused below instead of waiting for a writer. */
    if (disposition == CREATE_NEW) flags |= O_CREAT | O_EXCL;
    int fd = open(path, flags | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd < 0) {
        fail(open_error(path, errno));
        return INVALID_HANDLE_VALUE;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        close(fd);
        fail(ERROR_ACCESS_DENIED_); /* a folder opened without backup semantics */
        return INVALID_HANDLE_VALUE;
    }
    open_file *slot = free_slot();
    if (slot == nullptr || share_conflict(st, access, share)) {
        close(fd);
        fail(slot ? ERROR_SHARING_VIOLATION_ : ERROR_TOO_MANY_OPEN_FILES_);
        return INVALID_HANDLE_VALUE;
    }
    *slot = open_file{fd + 1, st.st_dev, st.st_ino, access, share};
    return (HANDLE)(intptr_t)(fd + 1);
}

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD count, DWORD *read_count, void *) {
    if (read_count) *read_count = 0;
    int fault = k32_take_fault(K32_READ, K32_SHORT_READ);
    if (fault == 1) return fail(K32_INJECTED_ERROR);
    if (fault == 2 && count > 0) --count;
    DWORD done = 0;
    while (done < count) {
        ssize_t n = read(fd_of(file), (char *)buffer + done, count - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail_errno(errno);
        }
        if (n == 0) break;
        done += (DWORD)n;
    }
    if (read_count) *read_count = done;
    return TRUE;
}

BOOL WriteFile(HANDLE file, const void *buffer, DWORD count, DWORD *written, void *) {
    if (written) *written = 0;
    int fault = k32_take_fault(K32_WRITE, K32_SHORT_WRITE);
    if (fault == 1) return fail(K32_INJECTED_ERROR);
    if (fault == 2 && count > 0) --count;
    DWORD done = 0;
    while (done < count) {
        ssize_t n = write(fd_of(file), (const char *)buffer + done, count - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (written) *written = done;
            return fail_errno(errno);
        }
        done += (DWORD)n;
    }
    if (written) *written = done;
    return TRUE;
}

DWORD SetFilePointer(HANDLE file, LONG distance, LONG *distance_high, DWORD method) {
    if (k32_take_fault(K32_SEEK, K32_SEEK)) {
        fail(K32_INJECTED_ERROR);
        return INVALID_SET_FILE_POINTER;
    }
    long long offset = distance_high ? (((long long)*distance_high << 32) | (DWORD)distance)
                                     : (long long)distance;
    if (method != FILE_BEGIN || offset < 0) {
        fail(method != FILE_BEGIN ? ERROR_INVALID_PARAMETER_ : ERROR_NEGATIVE_SEEK_);
        return INVALID_SET_FILE_POINTER;
    }
    off_t pos = lseek(fd_of(file), (off_t)offset, SEEK_SET);
    if (pos < 0) {
        fail(k32_win_error(errno));
        return INVALID_SET_FILE_POINTER;
    }
    if (distance_high) *distance_high = (LONG)((unsigned long long)pos >> 32);
    return (DWORD)(pos & 0xFFFFFFFFu);
}

BOOL SetEndOfFile(HANDLE file) {
    if (k32_take_fault(K32_SET_END, K32_SET_END)) return fail(K32_INJECTED_ERROR);
    off_t pos = lseek(fd_of(file), 0, SEEK_CUR);
    if (pos < 0 || ftruncate(fd_of(file), pos) != 0) return fail_errno(errno);
    return TRUE;
}

BOOL FlushFileBuffers(HANDLE file) {
    if (k32_take_fault(K32_FLUSH, K32_FLUSH)) return fail(K32_INJECTED_ERROR);
    if (fsync(fd_of(file)) != 0) return fail_errno(errno);
    return TRUE;
}

BOOL GetFileSizeEx(HANDLE file, LARGE_INTEGER *size) {
    if (k32_take_fault(K32_SIZE, K32_SIZE)) return fail(K32_INJECTED_ERROR);
    struct stat st;
    if (fstat(fd_of(file), &st) != 0) return fail_errno(errno);
    size->QuadPart = (long long)st.st_size;
    return TRUE;
}

int k32_descriptor(HANDLE file) { return fd_of(file); }

BOOL CloseHandle(HANDLE object) {
    for (open_file &f : open_files)
        if (f.fd_plus_one == fd_of(object) + 1) f.fd_plus_one = 0;
    if (close(fd_of(object)) != 0) return fail_errno(errno);
    return TRUE;
}

}
