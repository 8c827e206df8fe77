#include "programs/inspect/same_file.h"

#ifdef _WIN32
#include <stdio.h>
#include <string.h>
#include <wchar.h>
#include <windows.h>

#include "programs/inspect/wide.h"

namespace {

HANDLE open_for_identity(const wchar_t *path) {
    /* No access asked for: works on files others hold open. */
    return CreateFileW(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

/* Names compared as the file system does: without regard to case, in
   every script, not only in ASCII. */
bool same_name(const wchar_t *a, const wchar_t *b) { return CompareStringOrdinal(a, -1, b, -1, TRUE) == CSTR_EQUAL; }

}  // namespace

bool file_identity(const char *path, FileIdentity *id) {
    HANDLE h = open_for_identity(Wide(path).c_str());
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

enum { kLongest = MAX_PATH * 2 };

bool same_full_path(const char *a, const char *b) {
    wchar_t full_a[kLongest], full_b[kLongest];
    DWORD na = GetFullPathNameW(Wide(a).c_str(), kLongest, full_a, nullptr);
    DWORD nb = GetFullPathNameW(Wide(b).c_str(), kLongest, full_b, nullptr);
    return na != 0 && na < kLongest && nb != 0 && nb < kLongest && same_name(full_a, full_b);
}

/* The path the system gives for a handle, folders and links resolved,
   without the "\\?\" in front. */
bool final_path(HANDLE h, wchar_t *out, DWORD size) {
    DWORD n = GetFinalPathNameByHandleW(h, out, size, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0 || n >= size) return false;
    if (wcsncmp(out, L"\\\\?\\UNC\\", 8) == 0) {
        memmove(out + 2, out + 8, (n - 8 + 1) * sizeof(wchar_t)); /* \\?\UNC\server\share: \\server\share */
    } else if (wcsncmp(out, L"\\\\?\\", 4) == 0) {
        memmove(out, out + 4, (n - 4 + 1) * sizeof(wchar_t));
    }
    return true;
}

}  // namespace

bool reached_through_link(HANDLE held, const char *path, char *target, size_t size) {
    wchar_t full[kLongest], asked[kLongest], folder_final[kLongest], held_final[kLongest];
    DWORD n = GetFullPathNameW(Wide(path).c_str(), kLongest, full, nullptr);
    if (n == 0 || n >= kLongest) return false;
    /* The long name, so that a short (8.3) name compares alike. */
    n = GetLongPathNameW(full, asked, kLongest);
    if (n == 0 || n >= kLongest) wcscpy(asked, full);
    wchar_t *name = wcsrchr(asked, L'\\');
    if (name == nullptr || !final_path(held, held_final, kLongest)) return false;
    *name++ = L'\0';
    wchar_t folder[kLongest];
    /* "Z:" alone would be the current folder there. */
    _snwprintf(folder, kLongest, name - asked == 3 && asked[1] == L':' ? L"%ls\\" : L"%ls", asked);
    folder[kLongest - 1] = L'\0';
    HANDLE h = open_for_identity(folder);
    if (h == INVALID_HANDLE_VALUE) return false;
    bool known = final_path(h, folder_final, kLongest);
    CloseHandle(h);
    if (!known) return false;
    /* A folder reached through a link is fine: the file stands in it. */
    size_t end = wcslen(folder_final);
    if (end > 0 && folder_final[end - 1] == L'\\') folder_final[--end] = L'\0';
    wchar_t expected[kLongest * 2];
    _snwprintf(expected, kLongest * 2, L"%ls\\%ls", folder_final, name);
    expected[kLongest * 2 - 1] = L'\0';
    if (same_name(expected, held_final)) return false;
    utf8_of(held_final, target, size);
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
