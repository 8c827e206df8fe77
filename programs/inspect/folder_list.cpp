/*
 * Reads one folder into a vector and sorts it with name_before, with separate Windows and POSIX
 * versions. Entries are appended to out without clearing it, and the sort then covers the whole
 * vector. The folder flag is false for a link to a folder while is_folder accepts one, so the two
 * can differ for the same name.
 */
#include "programs/inspect/folder_list.h"

#include <string.h>

#include <algorithm>

#ifdef _WIN32
#include <windows.h>

#include "programs/inspect/wide.h"
#else
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#endif

#ifndef _WIN32
namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c; }

}  // namespace
#endif

bool name_before(const std::string &a, const std::string &b) {
#ifdef _WIN32
    /* As the system compares names: without regard to case in every
       script. */
    int order = CompareStringOrdinal(Wide(a.c_str()).c_str(), -1, Wide(b.c_str()).c_str(), -1, TRUE);
    if (order != CSTR_EQUAL) return order == CSTR_LESS_THAN;
#else
    size_t n = a.size() < b.size() ? a.size() : b.size();
    // Compared as unsigned, so bytes from 0x80 up sort after ASCII even where char is signed.
    for (size_t i = 0; i < n; ++i)
        if (lower(a[i]) != lower(b[i])) return (unsigned char)lower(a[i]) < (unsigned char)lower(b[i]);
    if (a.size() != b.size()) return a.size() < b.size();
#endif
    // Names equal but for case still get a fixed order: "A" (0x41) comes before "a" (0x61).
    return a < b;
}

#ifdef _WIN32

bool list_folder(const std::string &path, std::vector<FolderEntry> &out) {
    std::string pattern = path;
    // No separator after a colon: "C:*" lists the current folder of that drive, "C:\*" its root.
    if (!pattern.empty() && pattern.back() != '\\' && pattern.back() != '/' && pattern.back() != ':')
        pattern += '\\';
    pattern += '*';
    WIN32_FIND_DATAW data;
    HANDLE h = FindFirstFileW(Wide(pattern.c_str()).c_str(), &data);
    if (h == INVALID_HANDLE_VALUE) return false;
    do {
        char name[MAX_PATH * 4];
        // A name that does not convert is left out; continue still runs FindNextFileW in the loop
        // condition.
        if (!utf8_of(data.cFileName, name, sizeof name) || strcmp(name, ".") == 0 || strcmp(name, "..") == 0)
            continue;
        bool folder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                      (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
        out.push_back({name, folder});
    } while (FindNextFileW(h, &data));
    FindClose(h);
    std::sort(out.begin(), out.end(), [](const FolderEntry &a, const FolderEntry &b) { return name_before(a.name, b.name); });
    return true;
}

bool is_folder(const std::string &path) {
    DWORD a = GetFileAttributesW(Wide(path.c_str()).c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

#else

bool list_folder(const std::string &path, std::vector<FolderEntry> &out) {
    DIR *d = opendir(path.empty() ? "." : path.c_str());
    if (d == nullptr) return false;
    // The descriptor belongs to d and ends with closedir.
    int fd = dirfd(d);
    while (struct dirent *e = readdir(d)) {
        if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
        struct stat st;
        // Looked up relative to the open folder; an entry whose fstatat fails is still listed, as
        // no folder.
        bool folder = fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
        out.push_back({e->d_name, folder});
    }
    closedir(d);
    std::sort(out.begin(), out.end(), [](const FolderEntry &a, const FolderEntry &b) { return name_before(a.name, b.name); });
    return true;
}

bool is_folder(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

#endif
