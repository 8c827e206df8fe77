/* Module calls on the dynamic loader. GetModuleHandleA only finds objects
   that are already loaded, by full path (a name with a slash) or by file
   name; it never loads one. */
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

}  // namespace

extern "C" {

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
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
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
