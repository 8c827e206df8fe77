#include "programs/inspect/same_file.h"

#ifdef _WIN32
#include <stdio.h>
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
    id->index = ((unsigned long long)info.nFileIndexHigh << 32) | info.nFileIndexLow;
    return true;
}

namespace {

bool same_full_path(const char *a, const char *b) {
    char full_a[MAX_PATH], full_b[MAX_PATH];
    DWORD na = GetFullPathNameA(a, sizeof full_a, full_a, nullptr);
    DWORD nb = GetFullPathNameA(b, sizeof full_b, full_b, nullptr);
    return na != 0 && na < sizeof full_a && nb != 0 && nb < sizeof full_b && _stricmp(full_a, full_b) == 0;
}

/* The path the system gives for a handle, folders and links resolved,
   without the "\\?\" in front. */
bool final_path(HANDLE h, char *out, DWORD size) {
    DWORD n = GetFinalPathNameByHandleA(h, out, size, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0 || n >= size) return false;
    if (strncmp(out, "\\\\?\\UNC\\", 8) == 0) {
        memmove(out + 2, out + 8, n - 8 + 1); /* \\?\UNC\server\share: \\server\share */
    } else if (strncmp(out, "\\\\?\\", 4) == 0) {
        memmove(out, out + 4, n - 4 + 1);
    }
    return true;
}

}  // namespace

bool reached_through_link(HANDLE held, const char *path, char *target, size_t size) {
    char full[MAX_PATH * 2], asked[MAX_PATH * 2], folder_final[MAX_PATH * 2], held_final[MAX_PATH * 2];
    DWORD n = GetFullPathNameA(path, sizeof full, full, nullptr);
    if (n == 0 || n >= sizeof full) return false;
    /* The long name, so that a short (8.3) name compares alike. */
    n = GetLongPathNameA(full, asked, sizeof asked);
    if (n == 0 || n >= sizeof asked) strcpy(asked, full);
    char *name = strrchr(asked, '\\');
    if (name == nullptr || !final_path(held, held_final, sizeof held_final)) return false;
    *name++ = '\0';
    char folder[MAX_PATH * 2];
    /* "Z:" alone would be the current folder there. */
    snprintf(folder, sizeof folder, name - asked == 3 && asked[1] == ':' ? "%s\\" : "%s", asked);
    HANDLE h = CreateFileA(folder, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    bool known = final_path(h, folder_final, sizeof folder_final);
    CloseHandle(h);
    if (!known) return false;
    /* A folder reached through a link is fine: the file stands in it. */
    size_t end = strlen(folder_final);
    if (end > 0 && folder_final[end - 1] == '\\') folder_final[--end] = '\0';
    char expected[MAX_PATH * 3];
    snprintf(expected, sizeof expected, "%s\\%s", folder_final, name);
    if (_stricmp(expected, held_final) == 0) return false;
    snprintf(target, size, "%s", held_final);
    return true;
}

#else
#include <sys/stat.h>

bool file_identity(const char *path, FileIdentity *id) {
    struct stat st;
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

bool reached_through_link(HANDLE, const char *, char *target, size_t size) {
    if (size > 0) target[0] = '\0';
    return false;
}

#endif

bool same_file(const char *a, const char *b) {
    if (same_full_path(a, b)) return true;
    FileIdentity ia, ib;
    return file_identity(a, &ia) && file_identity(b, &ib) && ia.volume == ib.volume && ia.index == ib.index;
}
