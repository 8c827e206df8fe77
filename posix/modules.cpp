/* Module calls on the dynamic loader. GetModuleHandleA only finds objects
   that are already loaded, by full path (a name with a slash) or by file
   name; it never loads one. Tests can add modules listed under Windows-style
   paths and set the executable's path (posix/faults.h). */
#include <dlfcn.h>
#include <errno.h>
#include <link.h>
#include <string.h>
#include <unistd.h>

#include "posix/fault_state.h"

namespace {

struct search {
    const char *name;
    const char *found;
};

int match_module(struct dl_phdr_info *info, size_t, void *data) {
    search *s = (search *)data;
    const char *path = info->dlpi_name;
    if (path == nullptr || path[0] == '\0') return 0;
    const char *slash = strrchr(path, '/');
    const char *candidate = strchr(s->name, '/') ? path : (slash ? slash + 1 : path);
    if (strcmp(candidate, s->name) != 0) return 0;
    s->found = path;
    return 1;
}

/* Modules a test lists under Windows-style paths, and the executable path
   it sets (k32_list_module, k32_set_module_file_name). */
struct listed_module {
    const char *path;
    HMODULE handle;
};
listed_module listed[8];
const char *module_file_name;

bool is_separator(char c) { return c == '\\' || c == '/'; }

char fold(char c) {
    if (is_separator(c)) return '\\';
    return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c;
}

bool same_name(const char *a, const char *b) {
    for (; *a && *b; ++a, ++b)
        if (fold(*a) != fold(*b)) return false;
    return *a == *b;
}

const char *file_part(const char *path) {
    const char *name = path;
    for (const char *p = path; *p; ++p)
        if (is_separator(*p)) name = p + 1;
    return name;
}

HMODULE find_listed(const char *name) {
    bool whole_path = file_part(name) != name;
    for (const listed_module &m : listed) {
        if (m.path == nullptr) break;
        if (same_name(whole_path ? m.path : file_part(m.path), name)) return m.handle;
    }
    return nullptr;
}

/* The running program's path, or the one a test set; -1 on failure. */
ssize_t program_path(char *path, size_t size) {
    if (module_file_name == nullptr) return readlink("/proc/self/exe", path, size);
    size_t n = strlen(module_file_name);
    if (n == 0) {
        errno = ENOENT;
        return -1;
    }
    if (n > size) n = size;
    memcpy(path, module_file_name, n);
    return (ssize_t)n;
}

}  // namespace

extern "C" {

void k32_set_module_file_name(const char *path) { module_file_name = path; }

int k32_list_module(const char *path, void *handle) {
    for (listed_module &m : listed) {
        if (m.path != nullptr) continue;
        m.path = path;
        m.handle = handle;
        return 1;
    }
    return 0;
}

void k32_clear_listed_modules(void) {
    for (listed_module &m : listed) m = listed_module{};
}

DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size) {
    if (module != nullptr) {
        k32_set_last_error(87); /* ERROR_INVALID_PARAMETER */
        return 0;
    }
    if (size == 0) {
        k32_set_last_error(122); /* ERROR_INSUFFICIENT_BUFFER */
        return 0;
    }
    char path[4096];
    ssize_t n = program_path(path, sizeof path - 1);
    if (n < 0) {
        k32_set_last_error(k32_win_error(errno));
        return 0;
    }
    /* Windows truncates to size - 1 characters and returns size with
       ERROR_INSUFFICIENT_BUFFER. (XP and Wine store size characters and no
       NUL; either way a caller must not use a result of size.) */
    if ((DWORD)n >= size) {
        memcpy(buffer, path, size - 1);
        buffer[size - 1] = '\0';
        k32_set_last_error(122);
        return size;
    }
    memcpy(buffer, path, (size_t)n);
    buffer[n] = '\0';
    return (DWORD)n;
}

HMODULE GetModuleHandleA(LPCSTR name) {
    if (name == nullptr) return nullptr;
    if (HMODULE found = find_listed(name)) return found;
    search s = {name, nullptr};
    dl_iterate_phdr(match_module, &s);
    if (s.found == nullptr) {
        k32_set_last_error(126); /* ERROR_MOD_NOT_FOUND */
        return nullptr;
    }
    void *handle = dlopen(s.found, RTLD_LAZY | RTLD_NOLOAD);
    /* The object stays loaded by whoever loaded it; drop our extra reference. */
    if (handle) dlclose(handle);
    return handle;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
    if (module == nullptr || name == nullptr) return nullptr;
    return (FARPROC)dlsym(module, name);
}

}
