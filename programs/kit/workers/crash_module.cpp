/*
 * Turns an address into a module name and an offset. crash_modules_note copies the process's
 * module list into a fixed table; crash_module_of searches that table first and starts a helper
 * thread only on a miss. A module loaded after the last note is therefore found by the helper
 * alone. The names handed out point into static storage, so the caller frees nothing.
 */
#include "programs/kit/workers/crash_module.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <tlhelp32.h>

namespace {

struct Module {
    uint32_t base, size;
    char name[64];
};
Module modules[128];
volatile LONG noted;

void copy_name(char *to, size_t size, const char *path) {
    const char *name = path;
    for (const char *c = path; *c; ++c)
        if (*c == '\\' || *c == '/') name = c + 1;
    size_t n = 0;
    for (; name[n] && n + 1 < size; ++n) to[n] = name[n];
    to[n] = 0;
}

/* The ordinary lookup, on a thread of its own, since it takes the loader lock. */
struct Lookup {
    uint32_t address, base;
    char name[64];
};
DWORD WINAPI look_up(void *argument) {
    Lookup *l = (Lookup *)argument;
    HMODULE module = nullptr;
    char path[MAX_PATH] = "";
    if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           (const char *)(uintptr_t)l->address, &module) &&
        GetModuleFileNameA(module, path, sizeof path)) {
        copy_name(l->name, sizeof l->name, path);
        // Set only on success: a base still 0 tells the waiting side that no module was found.
        l->base = (uint32_t)(uintptr_t)module;
    }
    return 0;
}

}  // namespace

void crash_modules_note() {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return;
    MODULEENTRY32 entry;
    entry.dwSize = sizeof entry;
    LONG n = 0;
    for (BOOL more = Module32First(snapshot, &entry); more && n < (LONG)(sizeof modules / sizeof modules[0]);
         more = Module32Next(snapshot, &entry), ++n) {
        modules[n].base = (uint32_t)(uintptr_t)entry.modBaseAddr;
        modules[n].size = entry.modBaseSize;
        copy_name(modules[n].name, sizeof modules[n].name, entry.szModule);
    }
    CloseHandle(snapshot);
    // Stored after the rows are filled, so a crash during the first note sees a count of 0 and no
    // half-written row.
    noted = n;
}

bool crash_module_of(uint32_t address, const char **name, uint32_t *offset) {
    if (address < 0x10000) return false;
    for (LONG i = 0; i < noted; ++i) {
        // One unsigned comparison tests both ends: with base 0x10000000, address 0x0FFFFFFF gives
        // 0xFFFFFFFF, which is beyond any module's size.
        if (address - modules[i].base >= modules[i].size) continue;
        *name = modules[i].name;
        *offset = address - modules[i].base;
        return true;
    }
    // Static, because the helper may still write to it after the wait has timed out, and the
    // caller is given a pointer to its name.
    static Lookup lookup;
    lookup.address = address;
    lookup.base = 0;
    HANDLE thread = CreateThread(nullptr, 0, look_up, &lookup, 0, nullptr);
    if (thread == nullptr) return false;
    bool done = WaitForSingleObject(thread, 1000) == WAIT_OBJECT_0 && lookup.base != 0;
    CloseHandle(thread);
    if (!done) return false;
    *name = lookup.name;
    *offset = address - lookup.base;
    return true;
}
