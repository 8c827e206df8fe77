/*
 * Copies a section's kind and name into fixed arrays, cutting what does not fit, and finds the
 * plugin's file name from the module that contains the callback's address. When that lookup fails,
 * plugin stays empty.
 */
#include "programs/kit/fences/fence_owner.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace {

void copy(char *to, size_t size, const char *from) {
    size_t n = 0;
    for (; from != nullptr && from[n] && n + 1 < size; ++n) to[n] = from[n];
    to[n] = 0;
}

}  // namespace

void fence_owner_set(FenceOwner *owner, const char *kind, const char *name, const void *callback) {
    copy(owner->kind, sizeof owner->kind, kind);
    copy(owner->section, sizeof owner->section, name);
    owner->plugin[0] = 0;
    HMODULE module = nullptr;
    char path[MAX_PATH] = "";
    // The unchanged-refcount flag means the module is not pinned and no FreeLibrary is owed.
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            (const char *)callback, &module) ||
        GetModuleFileNameA(module, path, sizeof path) == 0)
        return;
    const char *file = path;
    for (const char *c = path; *c; ++c)
        if (*c == '\\' || *c == '/') file = c + 1;
    copy(owner->plugin, sizeof owner->plugin, file);
}
