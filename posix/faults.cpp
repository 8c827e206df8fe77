#include "posix/fault_state.h"

#include <errno.h>

namespace {

/* Both variants of a call share one counter. */
k32_fault counter_of(k32_fault kind) {
    switch (kind) {
    case K32_SHORT_READ: return K32_READ;
    case K32_SHORT_WRITE: return K32_WRITE;
    default: return kind;
    }
}

unsigned calls[K32_FAULT_KINDS];
unsigned armed[K32_FAULT_KINDS];
DWORD last_error;
void (*observer)(void);

}  // namespace

extern "C" {

// The match is on equality, so an n that the counter has already passed does not fire until a
// reset.
void k32_fail_nth(k32_fault kind, unsigned n) { armed[kind] = n; }

// Leaves the observer and the last error as they are.
void k32_reset_faults(void) {
    for (int i = 0; i < K32_FAULT_KINDS; ++i) calls[i] = armed[i] = 0;
}

unsigned k32_calls(k32_fault kind) { return calls[counter_of(kind)]; }

void k32_set_observer(void (*fn)(void)) { observer = fn; }

void k32_observe(void) {
    if (observer) observer();
}

// Returns 1 for the full fault, 2 for the short variant, else 0; the full fault wins if both are
// armed for the same call. With K32_SHORT_READ armed at 2, three reads get 0, 2, 0. Counting
// starts at 1, which is why 0 disarms.
int k32_take_fault(k32_fault kind, k32_fault short_kind) {
    k32_observe();
    unsigned n = ++calls[kind];
    if (armed[kind] == n) return 1;
    if (short_kind != kind && armed[short_kind] == n) return 2;
    return 0;
}

void k32_set_last_error(DWORD code) { last_error = code; }

DWORD k32_win_error(int err) {
    switch (err) {
    case ENOENT: return 2;        /* ERROR_FILE_NOT_FOUND */
    case ENOTDIR: return 3;       /* ERROR_PATH_NOT_FOUND */
    case EMFILE:
    case ENFILE: return 4;        /* ERROR_TOO_MANY_OPEN_FILES */
    case EACCES:
    case EPERM:
    case EISDIR: return 5;        /* ERROR_ACCESS_DENIED */
    case EBADF: return 6;         /* ERROR_INVALID_HANDLE */
    case ENOMEM: return 8;        /* ERROR_NOT_ENOUGH_MEMORY */
    case EROFS: return 19;        /* ERROR_WRITE_PROTECT */
    case EEXIST: return 80;       /* ERROR_FILE_EXISTS */
    case EINVAL: return 87;       /* ERROR_INVALID_PARAMETER */
    case ENOSPC: return 112;      /* ERROR_DISK_FULL */
    case ENAMETOOLONG: return 206; /* ERROR_FILENAME_EXCED_RANGE */
    case EFBIG: return 223;       /* ERROR_FILE_TOO_LARGE */
    case EIO: return 1117;        /* ERROR_IO_DEVICE */
    default: return 31;           /* ERROR_GEN_FAILURE */
    }
}

DWORD GetLastError(void) { return last_error; }

void SetLastError(DWORD code) { last_error = code; }

}
