/*
 * Decides whether two paths name one file. same_file() first compares the resolved paths, which on
 * Windows works even for a file that does not exist yet, and then the volume and index that
 * file_identity() reads from the system. Elsewhere only the identities count.
 */
#include "tools/inspect/same_file.h"

#ifdef _WIN32
#include <string.h>
#include <windows.h>

bool file_identity(const char *path, FileIdentity *id) {
    /* No access asked for: works on files others hold open. */
    HANDLE h = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info;
    bool ok = GetFileInformationByHandle(h, &info) != 0;
    CloseHandle(h);
    if (!ok) return false;
    id->volume = info.dwVolumeSerialNumber;
    // The index comes in two 32-bit halves; high 1 and low 5 give 4294967301.
    id->index = ((unsigned long long)info.nFileIndexHigh << 32) | info.nFileIndexLow;
    return true;
}

namespace {

bool same_full_path(const char *a, const char *b) {
    char full_a[MAX_PATH], full_b[MAX_PATH];
    DWORD na = GetFullPathNameA(a, sizeof full_a, full_a, nullptr);
    DWORD nb = GetFullPathNameA(b, sizeof full_b, full_b, nullptr);
    // GetFullPathNameA returns 0 on failure and the size it needs when the buffer is too small, so
    // only a length below the buffer size means a usable path. The comparison ignores case.
    return na != 0 && na < sizeof full_a && nb != 0 && nb < sizeof full_b && _stricmp(full_a, full_b) == 0;
}

}  // namespace

#else
#include <sys/stat.h>

bool file_identity(const char *path, FileIdentity *id) {
    struct stat st;
    // stat follows links, so a link and its target give the same identity.
    if (stat(path, &st) != 0) return false;
    id->volume = (unsigned long long)st.st_dev;
    id->index = (unsigned long long)st.st_ino;
    return true;
}

namespace {

/* A path that resolves to an existing file names that file's inode, so
   comparing identities covers every spelling. */
bool same_full_path(const char *, const char *) { return false; }

}  // namespace

#endif

bool same_file(const char *a, const char *b) {
    if (same_full_path(a, b)) return true;
    FileIdentity ia, ib;
    // An index is unique only within its volume, so both must match. The order of the tests keeps
    // ia and ib from being read unless both were filled.
    return file_identity(a, &ia) && file_identity(b, &ib) && ia.volume == ib.volume && ia.index == ib.index;
}
