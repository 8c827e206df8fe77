/*
 * Swaps the file name in the host executable's path for the wanted one, falling back to the bare
 * name when no path can be built or nothing matches.
 */
#include "host/loader_module.h"

#include <string.h>

extern "C" {

const char *const j5_loader_module_names[J5_LOADER_MODULE_COUNT] = {
    "ddraw.dll", "version.dll", "winmm.dll", "dinput.dll", "wsock32.dll"};

HMODULE j5_loader_module(const char *name) {
    enum { PATH_MAX_CHARS = 259 };
    char path[PATH_MAX_CHARS + 1];
    DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    // A truncated path returns the buffer size, 260, so it falls back too.
    if (n == 0 || n > PATH_MAX_CHARS) return GetModuleHandleA(name);
    path[n] = '\0';
    char *slash = nullptr;
    for (char *p = path; *p; ++p)
        if (*p == '\\' || *p == '/') slash = p;
    if (slash == nullptr) return GetModuleHandleA(name);
    size_t dir = (size_t)(slash + 1 - path);
    size_t len = strlen(name);
    // Leaves a byte for the NUL: 250 + 9 = 259 still fits.
    if (dir + len > PATH_MAX_CHARS) return GetModuleHandleA(name);
    memcpy(path + dir, name, len + 1);
    HMODULE beside_host = GetModuleHandleA(path);
    return beside_host ? beside_host : GetModuleHandleA(name);
}

}
