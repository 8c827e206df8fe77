/* A game's loader module for trailmark-host --loader, one behaviour a build
   (KIT_LOADER): SOUND hooks a function entry as the game's loader would
   (the site tested against expect, the prologue moved to a continuation,
   a JMP to the hook written) and reports velorun loaded in state 1, which
   leaves the capture to trailmark; REFUSES refuses every hook; VELORUN is
   SOUND with velorun in state 2, which takes the capture from trailmark;
   QUERY_ONLY exports the module query alone, so trailmark hooks itself.
   The game is the process's executable, as in the game. */
#include <string.h>
#include <windows.h>

#include "trailmark_loader.h"

#define LOADER_SOUND 1
#define LOADER_REFUSES 2
#define LOADER_VELORUN 3
#define LOADER_QUERY_ONLY 4

#define LOADER_EXPORT __declspec(dllexport)

#if KIT_LOADER != LOADER_QUERY_ONLY
static int hex_value(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

static const char *next_token(const char *p) {
    while (*p != '\0' && *p != '?' && hex_value((unsigned char)*p) < 0) ++p;
    return p;
}

/* trailmark's rules for expected bytes. */
static int matches(const uint8_t *site, uint32_t len, const char *pattern) {
    uint32_t i;
    for (i = 0; i < len; ++i) {
        char high, low;
        pattern = next_token(pattern);
        if (*pattern == '\0') return 0;
        high = *pattern++;
        pattern = next_token(pattern);
        if (*pattern == '\0') continue;
        low = *pattern++;
        if (high == '?' || low == '?') continue;
        if (site[i] != (uint8_t)(hex_value((unsigned char)high) * 16 + hex_value((unsigned char)low))) return 0;
    }
    return 1;
}

static void put_jmp(uint8_t *at, uintptr_t at_address, uintptr_t to) {
    uint32_t rel = (uint32_t)(to - (at_address + 5));
    at[0] = 0xE9;
    memcpy(at + 1, &rel, 4);
}

static int write_code(uint8_t *at, const uint8_t *bytes, uint32_t len) {
    DWORD old;
    if (!VirtualProtect(at, len, PAGE_EXECUTE_READWRITE, &old)) return 0;
    memcpy(at, bytes, len);
    VirtualProtect(at, len, old, &old);
    FlushInstructionCache(GetCurrentProcess(), at, len);
    return 1;
}

LOADER_EXPORT int J5_CDECL J5_SharedHookABI(void) { return J5_LINK_ABI; }

LOADER_EXPORT int J5_CDECL J5_RegisterSharedHook(const j5_def *def) {
    uint8_t patch[64];
    uint8_t *site = (uint8_t *)GetModuleHandleA(NULL) + def->rva, *continuation;
    if (KIT_LOADER == LOADER_REFUSES) return 0;
    if (def->kind != DEF_HOOK_ENTRY || def->len < 5 || def->len > sizeof patch || def->link == NULL ||
        def->expect == NULL || !matches(site, def->len, def->expect))
        return 0;
    continuation = (uint8_t *)VirtualAlloc(NULL, def->len + 5, MEM_COMMIT | MEM_RESERVE, PAGE_EXECUTE_READWRITE);
    if (continuation == NULL) return 0;
    memcpy(continuation, site, def->len);
    put_jmp(continuation + def->len, (uintptr_t)continuation + def->len, (uintptr_t)site + def->len);
    def->link->next = (uintptr_t)continuation;
    put_jmp(patch, (uintptr_t)site, (uintptr_t)def->target);
    memset(patch + 5, 0x90, def->len - 5);
    return write_code(site, patch, def->len);
}
#endif

LOADER_EXPORT int J5_CDECL J5_GetModule(const char *id, j5_module_info *info) {
    if (id == NULL || strcmp(id, "velorun") != 0 || info->size < J5_MODULE_INFO_SIZE) return 0;
    info->state = KIT_LOADER == LOADER_VELORUN ? 2 : 1;
    return 1;
}
