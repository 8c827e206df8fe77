/*
 * Keeps the code and place of the latest exception raised while dllmain_watch is on, and words
 * them afterwards. The vectored handler fills the static fields on the thread that raised the
 * exception, and dllmain_crash compares the load error with them. So the watch has to be on before
 * the plugin is loaded, and the question comes after the load has failed.
 */
#include "programs/kit/start/dllmain_crash.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>

#include "programs/kit/workers/exception_names.h"

namespace {

void *handler;
uint32_t code;
char where[160];

/* Runs on the loading thread, which holds the loader lock already. */
LONG WINAPI note_exception(EXCEPTION_POINTERS *pointers) {
    code = pointers->ExceptionRecord->ExceptionCode;
    const void *address = pointers->ExceptionRecord->ExceptionAddress;
    HMODULE module = nullptr;
    char path[MAX_PATH] = "";
    // UNCHANGED_REFCOUNT takes no reference, so there is none to release. With p.dll at
    // 0x10000000, an exception at 0x10001234 is noted as p.dll+0x1234.
    if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           (const char *)address, &module) &&
        (uintptr_t)address >= 0x10000 && GetModuleFileNameA(module, path, sizeof path)) {
        const char *name = path;
        for (const char *c = path; *c; ++c)
            if (*c == '\\' || *c == '/') name = c + 1;
        std::snprintf(where, sizeof where, "%s+0x%lx", name, (unsigned long)((uintptr_t)address - (uintptr_t)module));
    } else {
        std::snprintf(where, sizeof where, "0x%08lx", (unsigned long)(uintptr_t)address);
    }
    // The exception is only noted: the search goes on, so the loader's own handler still gets it.
    return EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

void dllmain_watch(bool on) {
    if (on && handler == nullptr) {
        code = 0;
        handler = AddVectoredExceptionHandler(1, note_exception);
    } else if (!on && handler != nullptr) {
        RemoveVectoredExceptionHandler(handler);
        handler = nullptr;
    }
}

std::string dllmain_crash(uint32_t error) {
    const char *name = exception_name(error);
    if (name == nullptr || error != code) return "";
    char text[240];
    std::snprintf(text, sizeof text, "its DllMain crashed: %s (exception 0x%08lx) at %s", name, (unsigned long)error, where);
    return text;
}
