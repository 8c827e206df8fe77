#include "programs/kit/report/files.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>

std::string exe_path() {
    char self[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, self, sizeof self);
    return n == 0 || n >= sizeof self ? std::string() : std::string(self, n);
}

std::string exe_folder() {
    std::string self = exe_path();
    return self.substr(0, self.find_last_of("\\/") + 1);
}

std::string make_temp_folder() {
    char base[MAX_PATH], name[MAX_PATH];
    if (GetTempPathA(sizeof base, base) == 0 || GetTempFileNameA(base, "tmh", 0, name) == 0) return "";
    DeleteFileA(name); /* the unique name becomes the folder */
    return CreateDirectoryA(name, nullptr) ? name : "";
}

void remove_folder(const std::string &folder) {
    WIN32_FIND_DATAA found;
    HANDLE h = FindFirstFileA((folder + "\\*").c_str(), &found);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) DeleteFileA(file_in(folder, found.cFileName).c_str());
        } while (FindNextFileA(h, &found));
        FindClose(h);
    }
    RemoveDirectoryA(folder.c_str());
}

bool make_folder(const std::string &folder) {
    if (CreateDirectoryA(folder.c_str(), nullptr)) return true;
    DWORD attributes = GetFileAttributesA(folder.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::string file_in(const std::string &folder, const char *name) {
    char last = folder.empty() ? '\\' : folder[folder.size() - 1];
    return (last == '\\' || last == '/') ? folder + name : folder + "\\" + name;
}

bool write_file(const std::string &path, const uint8_t *data, uint32_t size) {
    FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

long long file_size(const std::string &path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return -1;
    return (long long)data.nFileSizeHigh << 32 | data.nFileSizeLow;
}

bool flip_byte(const std::string &path, long long offset) {
    FILE *f = std::fopen(path.c_str(), "r+b");
    if (f == nullptr) return false;
    bool ok = std::fseek(f, (long)offset, SEEK_SET) == 0;
    int c = ok ? std::fgetc(f) : EOF;
    ok = c != EOF && std::fseek(f, (long)offset, SEEK_SET) == 0 && std::fputc(c ^ 0xFF, f) != EOF;
    return std::fclose(f) == 0 && ok;
}

std::string full_path(const std::string &path) {
    char full[MAX_PATH];
    DWORD n = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
    return n == 0 || n >= sizeof full ? path : std::string(full, n);
}
