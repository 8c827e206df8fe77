/*
 * Works on files and folders through the wide Windows calls, while callers pass and receive narrow
 * strings: Wide converts on the way in, utf8_of on the way back. Failure shows in the returned
 * value (an empty string, false or -1), but full_path hands back its argument and remove_folder
 * reports nothing. No state is kept between calls.
 */
#include "programs/kit/report/files.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>
#include "programs/inspect/wide.h"

std::string exe_path() {
    wchar_t wide[MAX_PATH];
    char self[MAX_PATH * 3];
    // A path that does not fit is cut and n comes back as MAX_PATH, so the test below treats that
    // as failure too.
    DWORD n = GetModuleFileNameW(nullptr, wide, MAX_PATH);
    return n == 0 || n >= MAX_PATH || !utf8_of(wide, self, sizeof self) ? std::string() : std::string(self);
}

std::string exe_folder() {
    std::string self = exe_path();
    // With no separator, npos + 1 wraps to 0 and the result is empty, as it is when exe_path
    // fails.
    return self.substr(0, self.find_last_of("\\/") + 1);
}

std::string make_temp_folder() {
    wchar_t base[MAX_PATH], name[MAX_PATH];
    char utf8[MAX_PATH * 3];
    // Given 0 as the number, GetTempFileNameW also creates an empty file of that name, which must
    // go before a folder can take it.
    if (GetTempPathW(MAX_PATH, base) == 0 || GetTempFileNameW(base, L"tmh", 0, name) == 0) return "";
    DeleteFileW(name); /* the unique name becomes the folder */
    return CreateDirectoryW(name, nullptr) && utf8_of(name, utf8, sizeof utf8) ? utf8 : "";
}

void remove_folder(const std::string &folder) {
    WIN32_FIND_DATAW found;
    HANDLE h = FindFirstFileW(Wide((folder + "\\*").c_str()).c_str(), &found);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            char name[MAX_PATH * 3];
            if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && utf8_of(found.cFileName, name, sizeof name))
                DeleteFileW(Wide(file_in(folder, name).c_str()).c_str());
        } while (FindNextFileW(h, &found));
        // The open search would hold the folder, so it ends before the removal.
        FindClose(h);
    }
    RemoveDirectoryW(Wide(folder.c_str()).c_str());
}

bool make_folder(const std::string &folder) {
    Wide wide(folder.c_str());
    if (CreateDirectoryW(wide.c_str(), nullptr)) return true;
    DWORD attributes = GetFileAttributesW(wide.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::string file_in(const std::string &folder, const char *name) {
    // An empty folder counts as ending in a separator, so the result is the bare name and not a
    // path from the root.
    char last = folder.empty() ? '\\' : folder[folder.size() - 1];
    return (last == '\\' || last == '/') ? folder + name : folder + "\\" + name;
}

bool write_file(const std::string &path, const uint8_t *data, uint32_t size) {
    FILE *f = _wfopen(Wide(path.c_str()).c_str(), L"wb");
    if (f == nullptr) return false;
    bool ok = std::fwrite(data, 1, size, f) == size;
    // fclose writes out what is still buffered, so a full disk may show only here; it runs even
    // after a short write.
    return std::fclose(f) == 0 && ok;
}

long long file_size(const std::string &path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(Wide(path.c_str()).c_str(), GetFileExInfoStandard, &data)) return -1;
    return (long long)data.nFileSizeHigh << 32 | data.nFileSizeLow;
}

bool flip_byte(const std::string &path, long long offset) {
    FILE *f = _wfopen(Wide(path.c_str()).c_str(), L"r+b");
    if (f == nullptr) return false;
    bool ok = std::fseek(f, (long)offset, SEEK_SET) == 0;
    int c = ok ? std::fgetc(f) : EOF;
    // The read moved the position on by one, and C wants a seek between reading and writing the
    // same stream.
    ok = c != EOF && std::fseek(f, (long)offset, SEEK_SET) == 0 && std::fputc(c ^ 0xFF, f) != EOF;
    return std::fclose(f) == 0 && ok;
}

std::string full_path(const std::string &path) {
    wchar_t full[MAX_PATH];
    char utf8[MAX_PATH * 3];
    DWORD n = GetFullPathNameW(Wide(path.c_str()).c_str(), MAX_PATH, full, nullptr);
    return n == 0 || n >= MAX_PATH || !utf8_of(full, utf8, sizeof utf8) ? path : std::string(utf8);
}
