#include "tests/inspect/platform_calls.h"

#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include "posix/faults.h"

namespace {

std::function<void()> action;
bool acting = false;
int lease_error = 0;
unsigned long file_system_type = 0;
int owner_and_time_error = 0;

void observe() {
    if (!action || acting) return;
    acting = true;
    action();
    acting = false;
}

}  // namespace

void on_platform_call(std::function<void()> act) {
    action = std::move(act);
    k32_set_observer(action ? observe : nullptr);
}

void fail_lease_requests(int err) { lease_error = err; }

void fake_file_system(unsigned long type) { file_system_type = type; }

void fail_owner_and_time_changes(int err) { owner_and_time_error = err; }

/* The calls, each run after the observer. */
#define WRAP(type, name, params, args) \
    type __real_##name params;          \
    type __wrap_##name params {         \
        observe();                      \
        return __real_##name args;      \
    }

extern "C" {
// With --wrap the linker sends calls of a name to __wrap_name and resolves __real_name to the
// original. Both need C linkage, as the linker matches the plain names.
WRAP(int, renameat2, (int a, const char *b, int c, const char *d, unsigned e), (a, b, c, d, e))
WRAP(int, rename, (const char *a, const char *b), (a, b))
WRAP(int, link, (const char *a, const char *b), (a, b))
WRAP(int, unlink, (const char *a), (a))
WRAP(int, stat64, (const char *a, struct stat64 *b), (a, b))
WRAP(int, lstat64, (const char *a, struct stat64 *b), (a, b))
WRAP(int, fstat64, (int a, struct stat64 *b), (a, b))
WRAP(int, fchmod, (int a, mode_t b), (a, b))
WRAP(mode_t, umask, (mode_t a), (a))
WRAP(int, fsync, (int a), (a))
WRAP(ssize_t, readlink, (const char *a, char *b, size_t c), (a, b, c))
int __real_fchown(int fd, uid_t uid, gid_t gid);
int __wrap_fchown(int fd, uid_t uid, gid_t gid) {
    observe();
    // The comma sets errno, then yields -1. The observer has already run, so a call made to fail
    // is still seen and the action cannot disturb this errno.
    if (owner_and_time_error != 0) return errno = owner_and_time_error, -1;
    return __real_fchown(fd, uid, gid);
}

int __real_futimens(int fd, const struct timespec *times);
int __wrap_futimens(int fd, const struct timespec *times) {
    observe();
    if (owner_and_time_error != 0) return errno = owner_and_time_error, -1;
    return __real_futimens(fd, times);
}

int __real_fstatfs64(int fd, struct statfs64 *fs);
int __wrap_fstatfs64(int fd, struct statfs64 *fs) {
    observe();
    int r = __real_fstatfs64(fd, fs);
    // Only the type is replaced, and only after the real call succeeded; the other fields stay
    // true.
    if (r == 0 && file_system_type != 0) fs->f_type = (decltype(fs->f_type))file_system_type;
    return r;
}

/* fcntl's third argument is an int or a pointer, one word either way. */
int __real_fcntl64(int fd, int cmd, ...);
int __wrap_fcntl64(int fd, int cmd, ...) {
    observe();
    va_list args;
    va_start(args, cmd);
    void *arg = va_arg(args, void *);
    va_end(args);
    // Giving up a lease (F_UNLCK) still goes through while requests fail.
    if (cmd == F_SETLEASE && (intptr_t)arg != F_UNLCK && lease_error != 0) {
        errno = lease_error;
        return -1;
    }
    return __real_fcntl64(fd, cmd, arg);
}

int __real_open64(const char *path, int flags, ...);
int __wrap_open64(const char *path, int flags, ...) {
    observe();
    mode_t mode = 0;
    // The third argument is read only with O_CREAT; otherwise 0 is passed on.
    if (flags & O_CREAT) {
        va_list args;
        va_start(args, flags);
        mode = (mode_t)va_arg(args, int);
        va_end(args);
    }
    return __real_open64(path, flags, mode);
}
}
