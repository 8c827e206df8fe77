/* A loader module with a shared-hook registry, built as "version.dll" and
   "winmm.dll". When it accepts a hook it does what a real registry does:
   it writes its own JMP to the hook's target at the site and stores a
   continuation (a copy of the displaced bytes and a JMP back) in `next`. */
#include <sys/mman.h>

#include <cstdint>
#include <cstring>

#include "engine/def.h"

namespace {
uintptr_t host_base;
int abi_answer;
int accept;
int calls;
const j5_def *last;

void put_jmp(uint8_t *at, uintptr_t to) {
    uint32_t rel = (uint32_t)(to - ((uintptr_t)at + 5));
    at[0] = 0xE9;
    std::memcpy(at + 1, &rel, 4);
}
}  // namespace

extern "C" {

__attribute__((visibility("default"))) void test_registry_configure(uintptr_t base, int abi, int accepts) {
    host_base = base;
    abi_answer = abi;
    accept = accepts;
    calls = 0;
    last = nullptr;
}
__attribute__((visibility("default"))) int test_registry_calls(void) { return calls; }
__attribute__((visibility("default"))) const j5_def *test_registry_last(void) { return last; }

__attribute__((visibility("default"))) int J5_CDECL J5_SharedHookABI(void) { return abi_answer; }

__attribute__((visibility("default"))) int J5_CDECL J5_RegisterSharedHook(const j5_def *def) {
    ++calls;
    last = def;
    if (!accept) return 0;
    uint8_t *site = (uint8_t *)(host_base + def->rva);
    uint8_t *cont = (uint8_t *)mmap(nullptr, 4096, PROT_READ | PROT_WRITE | PROT_EXEC,
                                    MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (cont == MAP_FAILED) return 0;
    std::memcpy(cont, site, def->len);
    put_jmp(cont + def->len, (uintptr_t)(site + def->len));
    def->link->next = (uintptr_t)cont;
    put_jmp(site, (uintptr_t)def->target);
    std::memset(site + 5, 0x90, def->len - 5);
    return 1;
}

}
