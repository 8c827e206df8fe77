#include "programs/kit/workers/game_exit.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <winternl.h>

#include "programs/kit/scenarios/watch.h"
#include "programs/kit/start/start_game.h"
#include "programs/kit/workers/crash_module.h"
#include "programs/kit/workers/worker_context.h"
#include "programs/kit/workers/worker_stream.h"

namespace {

/* The loader's record of a module, its first fields (32-bit layout). The
   loader calls the entry point it finds here, so a stand-in put here
   learns whether DLL_PROCESS_DETACH returned. */
struct LoaderEntry {
    LIST_ENTRY in_load_order, in_memory_order, in_initialization_order;
    void *base;
    void *entry_point;
};

LoaderEntry *loader_entry(HMODULE module) {
    PEB *peb;
    __asm__("movl %%fs:0x30, %0" : "=r"(peb)); /* NtCurrentTeb()'s inline read trips -Warray-bounds */
    LIST_ENTRY *head = &peb->Ldr->InMemoryOrderModuleList;
    for (LIST_ENTRY *l = head->Flink; l != head; l = l->Flink) {
        LoaderEntry *entry = CONTAINING_RECORD(l, LoaderEntry, in_memory_order);
        if (entry->base == (void *)module) return entry;
    }
    return nullptr;
}

typedef BOOL(WINAPI *EntryPoint)(HINSTANCE, DWORD, void *);
EntryPoint dll_entry;
volatile bool detach_returned;

BOOL WINAPI watched_entry(HINSTANCE instance, DWORD reason, void *reserved) {
    BOOL result = dll_entry(instance, reason, reserved);
    if (reason == DLL_PROCESS_DETACH) detach_returned = true;
    return result;
}

/* The last exception raised on the freeing thread: if DllMain does not
   return, that is the one the loader caught. Named now, while its module
   is still loaded. */
volatile DWORD freeing_thread;
bool raised;
uint32_t raised_code, raised_address, raised_offset;
const char *raised_module;

LONG WINAPI note_exception(EXCEPTION_POINTERS *pointers) {
    const EXCEPTION_RECORD *e = pointers->ExceptionRecord;
    /* Informational codes (debug output, thread names) are no fault. */
    if (GetCurrentThreadId() != freeing_thread || (e->ExceptionCode >> 30) == 1) return EXCEPTION_CONTINUE_SEARCH;
    raised = true;
    raised_code = e->ExceptionCode;
    raised_address = (uint32_t)(uintptr_t)e->ExceptionAddress;
    if (!crash_module_of(raised_address, &raised_module, &raised_offset)) raised_module = "", raised_offset = raised_address;
    return EXCEPTION_CONTINUE_SEARCH;
}

std::string file_name(const std::string &path) { return path.substr(path.find_last_of("\\/") + 1); }

}  // namespace

void exit_game(Scenario &step) {
    const std::vector<LoadedDll> &dlls = loaded_dlls();
    void *handler = AddVectoredExceptionHandler(1, note_exception);
    for (size_t i = dlls.size(); i-- > 0;) {
        HMODULE module = (HMODULE)dlls[i].module;
        std::string name = file_name(dlls[i].path);
        running_callback("the exit of " + name + " (FreeLibrary: its DLL_PROCESS_DETACH and static destructors)");
        LoaderEntry *entry = loader_entry(module);
        dll_entry = entry ? (EntryPoint)entry->entry_point : nullptr;
        if (dll_entry) entry->entry_point = (void *)watched_entry;
        detach_returned = raised = false;
        freeing_thread = GetCurrentThreadId();
        FreeLibrary(module);
        freeing_thread = 0;
        if ((entry = loader_entry(module)) != nullptr) { /* another reference keeps it */
            if (dll_entry) entry->entry_point = (void *)dll_entry;
            step.log.push_back("trailmark-host: " + name + " stays loaded after the game's FreeLibrary (another "
                               "reference holds it): its DLL_PROCESS_DETACH runs only as the process ends");
            continue;
        }
        if (dll_entry == nullptr || detach_returned) continue;
        if (raised) {
            stream_flush();
            stream_crash(raised_code, raised_address, raised_module, raised_offset, "", "", "");
            TerminateProcess(GetCurrentProcess(), raised_code);
        }
        fail(step, "the exit of " + name + ": its DLL_PROCESS_DETACH did not return to the loader");
    }
    RemoveVectoredExceptionHandler(handler);
}
