/* A loader module with a shared-hook registry, built as "version.dll" and
   "winmm.dll". When it accepts a hook it does what a real registry does:
   it writes its own JMP to the hook's target at the site and stores a
   continuation (a copy of the displaced bytes and a JMP back) in `next`.
   Builds as a shared object for Linux and as a DLL for Windows; built with
   REGISTRY_EXPORTS_ABI or REGISTRY_EXPORTS_REGISTER set to 0 it lacks that
   export, as a loader of another make or version may. It also answers the
   module query, by default that it does not know the module asked for. */
#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#define REGISTRY_EXPORT __declspec(dllexport)
#else
#include <sys/mman.h>
#define REGISTRY_EXPORT __attribute__((visibility("default")))
#endif

#include <cstdint>
#include <cstring>

#include "engine/def.h"
#include "host/loader_abi.h"

#ifndef REGISTRY_EXPORTS_ABI
#define REGISTRY_EXPORTS_ABI 1
#endif
#ifndef REGISTRY_EXPORTS_REGISTER
#define REGISTRY_EXPORTS_REGISTER 1
#endif

namespace {
uintptr_t host_base;
int abi_answer;
int accept;
int calls;
const j5_def *last;
int module_result;
uint32_t module_state;
int module_calls;

void put_jmp(uint8_t *at, uintptr_t to) {
    uint32_t rel = (uint32_t)(to - ((uintptr_t)at + 5));
    at[0] = 0xE9;
    std::memcpy(at + 1, &rel, 4);
}

uint8_t *executable_page() {
#ifdef _WIN32
    return (uint8_t *)VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_EXECUTE_READWRITE);
#else
    void *p = mmap(nullptr, 4096, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : (uint8_t *)p;
#endif
}
}  // namespace

extern "C" {

REGISTRY_EXPORT void test_registry_configure(uintptr_t base, int abi, int accepts) {
    host_base = base;
    abi_answer = abi;
    accept = accepts;
    calls = 0;
    last = nullptr;
}
REGISTRY_EXPORT int test_registry_calls(void) { return calls; }
REGISTRY_EXPORT const j5_def *test_registry_last(void) { return last; }

/* How the module query answers for "velorun" from now on. */
REGISTRY_EXPORT void test_registry_module_answer(int result, uint32_t state) {
    module_result = result;
    module_state = state;
    module_calls = 0;
}
REGISTRY_EXPORT int test_registry_module_calls(void) { return module_calls; }

REGISTRY_EXPORT int J5_CDECL J5_GetModule(const char *id, j5_module_info *info) {
    ++module_calls;
    if (std::strcmp(id, "velorun") != 0) return 0;
    info->state = module_state;
    return module_result;
}

#if REGISTRY_EXPORTS_ABI
REGISTRY_EXPORT int J5_CDECL J5_SharedHookABI(void) { return abi_answer; }
#endif

#if REGISTRY_EXPORTS_REGISTER
REGISTRY_EXPORT int J5_CDECL J5_RegisterSharedHook(const j5_def *def) {
    ++calls;
    last = def;
    if (!accept) return 0;
    uint8_t *site = (uint8_t *)(host_base + def->rva);
    uint8_t *cont = executable_page();
    if (cont == nullptr) return 0;
    std::memcpy(cont, site, def->len);
    put_jmp(cont + def->len, (uintptr_t)(site + def->len));
    def->link->next = (uintptr_t)cont;
    put_jmp(site, (uintptr_t)def->target);
    std::memset(site + 5, 0x90, def->len - 5);
    return 1;
}
#endif

}
