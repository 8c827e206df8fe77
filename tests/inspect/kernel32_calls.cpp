/*
 * Walks the running program's import table and gives each kernel32 function imported by name its
 * own copy of a 32-bit x86 machine-code stub. At call time the stub saves flags and registers,
 * calls one shared observer function, restores them and jumps on, so the real function finds the
 * caller's stack as it was. All stubs share one action and one re-entrancy flag. The action may be
 * set before or after patching; while none is set, calls just pass through.
 */
#include "tests/inspect/kernel32_calls.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>
#include <cstring>

namespace {

std::function<void()> action;
bool acting = false;

// A stub can be entered at any stack depth and pushes 36 bytes itself, so the stack is realigned
// here.
extern "C" __attribute__((force_align_arg_pointer)) void __cdecl observe_call() {
    if (!action || acting) return;
    DWORD error = GetLastError();
    acting = true;
    action();
    acting = false;
    SetLastError(error);
}

/* pushfd; pushad; mov eax, observe_call; call eax; popad; popfd;
   jmp [real], with the real function's address in the stub's last word. */
const unsigned char kStub[] = {0x9C, 0x60, 0xB8, 0, 0, 0, 0, 0xFF, 0xD0, 0x61, 0x9D, 0xFF, 0x25, 0, 0, 0, 0};
// 17 bytes of code, 3 unused, then the address at offset 20.
const size_t kStubSize = 24; /* the code, then the address */

// These two must stay unpatched: observe_call runs GetLastError before it sets `acting`, so a stub
// there would call back into it without end.
bool left_alone(const char *name) { return strcmp(name, "GetLastError") == 0 || strcmp(name, "SetLastError") == 0; }

}  // namespace

bool observe_kernel32_calls() {
    auto *base = (unsigned char *)GetModuleHandleA(nullptr);
    auto *nt = (IMAGE_NT_HEADERS *)(base + ((IMAGE_DOS_HEADER *)base)->e_lfanew);
    IMAGE_DATA_DIRECTORY dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    auto *stubs = (unsigned char *)VirtualAlloc(nullptr, 65536, MEM_COMMIT | MEM_RESERVE, PAGE_EXECUTE_READWRITE);
    if (stubs == nullptr || dir.VirtualAddress == 0) {
        std::printf("cannot set up the kernel32 stubs\n");
        return false;
    }
    size_t used = 0;
    int patched = 0;
    for (auto *imp = (IMAGE_IMPORT_DESCRIPTOR *)(base + dir.VirtualAddress); imp->Name != 0; ++imp) {
        // Names are read from OriginalFirstThunk because the loader has overwritten FirstThunk
        // with addresses.
        if (_stricmp((const char *)(base + imp->Name), "kernel32.dll") != 0 || imp->OriginalFirstThunk == 0) continue;
        auto *names = (IMAGE_THUNK_DATA *)(base + imp->OriginalFirstThunk);
        auto *slots = (IMAGE_THUNK_DATA *)(base + imp->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            auto *by_name = (IMAGE_IMPORT_BY_NAME *)(base + names->u1.AddressOfData);
            // 65536 bytes hold 2730 stubs; imports beyond that keep their direct address.
            if (left_alone((const char *)by_name->Name) || used + kStubSize > 65536) continue;
            unsigned char *stub = stubs + used;
            used += kStubSize;
            std::memcpy(stub, kStub, sizeof kStub);
            // The operands sit at offset 3, behind 9C 60 B8, and at offset 13, behind FF 25.
            DWORD observer = (DWORD)(uintptr_t)&observe_call, real_slot = (DWORD)(uintptr_t)(stub + 20);
            std::memcpy(stub + 3, &observer, 4);
            std::memcpy(stub + 13, &real_slot, 4);
            DWORD real = (DWORD)slots->u1.Function;
            std::memcpy(stub + 20, &real, 4);
            DWORD old;
            // The stub is complete before its slot is switched. If the page cannot be made
            // writable, the slot keeps the real function.
            if (!VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE, &old)) continue;
            slots->u1.Function = (DWORD)(uintptr_t)stub;
            VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, old, &old);
            ++patched;
        }
    }
    if (patched == 0) std::printf("no kernel32 import found to observe\n");
    return patched > 0;
}

void on_kernel32_call(std::function<void()> act) { action = std::move(act); }
