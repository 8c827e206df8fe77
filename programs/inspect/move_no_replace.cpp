#include "programs/inspect/move_no_replace.h"

#ifdef _WIN32
#include <windows.h>

#include "programs/inspect/wide.h"

bool move_no_replace(const char *from, const char *to, bool *exists) {
    *exists = false;
    if (MoveFileExW(Wide(from).c_str(), Wide(to).c_str(), MOVEFILE_WRITE_THROUGH)) return true;
    DWORD code = GetLastError();
    *exists = code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS;
    return false;
}

#else
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

bool move_no_replace(const char *from, const char *to, bool *exists) {
    *exists = false;
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return true;
    if (errno == EINVAL || errno == ENOSYS) {
        /* A file system without the flag: a look first, then the plain
           rename. Only a program making that very name in between could
           be replaced, and the game makes no such names. */
        struct stat st;
        if (lstat(to, &st) == 0) {
            errno = EEXIST;
        } else if (rename(from, to) == 0) {
            return true;
        }
    }
    *exists = errno == EEXIST;
    return false;
}

#endif
