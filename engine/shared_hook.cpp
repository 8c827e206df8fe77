/*
 * Redirects host code to def->target, through a loader's registry where one exists and by patching
 * the site directly otherwise. install_shared_hook checks the record first, and the local path is
 * taken only when no loader module offers a registry with the same link ABI. That path stores in
 * def->link->next where execution continues, which is the old call target or a trampoline, and
 * then writes the CALL or JMP.
 */
#include "engine/shared_hook.h"

#include <string.h>

#include "engine/hex_match.h"
#include "engine/patch.h"
#include "host/loader_module.h"
#include "host/winapi.h"

namespace {

const uint8_t OP_CALL = 0xE8, OP_JMP = 0xE9;

bool passes_record_checks(const j5_def *def) {
    if (def->target == nullptr || def->expect == nullptr || def->link == nullptr) return false;
    if (def->link->abi != J5_LINK_ABI || def->link->reserved != 0) return false;
    if (def->len < J5_REL32_LEN || def->len > J5_PATCH_MAX) return false;
    // A wildcard would let unknown bytes be overwritten or copied into a trampoline.
    if (strchr(def->expect, '?') != nullptr) return false;
    // A call hook replaces exactly one 5-byte CALL, while an entry hook may cover a longer
    // prologue.
    return def->kind != DEF_HOOK_CALL || def->len == J5_REL32_LEN;
}

enum registry_answer { NO_REGISTRY, ACCEPTED, REJECTED };

registry_answer offer_to_registry(const j5_def *def) {
    for (const char *name : j5_loader_module_names) {
        HMODULE module = j5_loader_module(name);
        if (module == nullptr) continue;
        auto abi = (j5_shared_hook_abi_fn)(void *)GetProcAddress(module, "J5_SharedHookABI");
        auto reg = (j5_register_shared_hook_fn)(void *)GetProcAddress(module, "J5_RegisterSharedHook");
        // A module lacking either export, or with another link ABI, is passed over. The first one
        // that fits decides, even when it refuses.
        if (abi == nullptr || reg == nullptr || abi() != J5_LINK_ABI) continue;
        return reg(def) ? ACCEPTED : REJECTED;
    }
    return NO_REGISTRY;
}

/* The site's len bytes, then a JMP back behind them. */
uint8_t *make_trampoline(const uint8_t *site, uint32_t len) {
    uint8_t *t = (uint8_t *)VirtualAlloc(nullptr, len + J5_REL32_LEN, MEM_COMMIT | MEM_RESERVE,
                                         PAGE_EXECUTE_READWRITE);
    if (t == nullptr) return nullptr;
    memcpy(t, site, len);
    build_rel32(t + len, OP_JMP, (uintptr_t)(t + len), (uintptr_t)(site + len), J5_REL32_LEN);
    return t;
}

int install_locally(const j5_apply_ctx *ctx, const j5_def *def, uintptr_t saved_next) {
    const uint8_t *site = (const uint8_t *)(ctx->base + def->rva);
    if (!j5sdk_hex_match(site, def->len, def->expect)) {
        ctx->log("shared hook %s: registry unavailable and original bytes changed", def->name);
        return 0;
    }
    uint8_t *trampoline = nullptr;
    uintptr_t next;
    if (def->kind == DEF_HOOK_CALL) {
        if (site[0] != OP_CALL) return 0;
        int32_t rel;
        memcpy(&rel, site + 1, 4);
        // Recovers the address the CALL reached: a site at 0x1000 with rel 0x20 gives 0x1000 + 5 +
        // 0x20 = 0x1025. Unsigned arithmetic lets a negative rel wrap to the right address.
        next = (uintptr_t)(uint32_t)((uint32_t)(uintptr_t)site + J5_REL32_LEN + (uint32_t)rel);
    } else {
        // The copied bytes run at another address, so an instruction outside the known set, or one
        // cut in half, must stop the install.
        if (!prologue_decodes(site, def->len)) return 0;
        trampoline = make_trampoline(site, def->len);
        if (trampoline == nullptr) return 0;
        next = (uintptr_t)trampoline;
    }
    /* The continuation is in place before the site can lead to the thunk. */
    def->link->next = next;
    uint8_t buf[J5_PATCH_MAX];
    build_rel32(buf, def->kind == DEF_HOOK_CALL ? OP_CALL : OP_JMP, (uintptr_t)site,
                (uintptr_t)def->target, def->len);
    if (ctx->write(def->rva, buf, def->len, def->name)) return 1;
    // After a failed write the link gets its earlier value back before the trampoline it pointed
    // to is freed.
    def->link->next = saved_next;
    if (trampoline) VirtualFree(trampoline, 0, MEM_RELEASE);
    return 0;
}

}  // namespace

extern "C" {

int prologue_decodes(const uint8_t *code, uint32_t len) {
    uint32_t at = 0;
    while (at < len) {
        uint8_t op = code[at];
        uint32_t size;
        if (op >= 0x50 && op <= 0x57) {
            size = 1;
        } else if (op == 0x89 && at + 1 < len && code[at + 1] == 0xE5) {
            size = 2;
        } else if (op == 0x83 && at + 1 < len && code[at + 1] == 0xEC) {
            size = 3;
        } else if (op == 0x81 && at + 1 < len && code[at + 1] == 0xEC) {
            size = 6;
        } else {
            return 0;
        }
        // For 55 89 E5 83 EC 10, len 6 passes as 1 + 2 + 3, but len 5 leaves 2 bytes for the
        // 3-byte SUB and returns 0.
        if (size > len - at) return 0;
        at += size;
    }
    return 1;
}

int install_shared_hook(const j5_apply_ctx *ctx, const j5_def *def) {
    // Read before anything here can change the link. The record checks have not run yet, hence the
    // null test.
    uintptr_t saved_next = def->link ? def->link->next : 0;
    if (!passes_record_checks(def)) return 0;
    switch (offer_to_registry(def)) {
    case ACCEPTED:
        return 1;
    // A refusal is final: falling back to a local patch would bypass the registry.
    case REJECTED:
        ctx->log("shared hook %s: registry rejected registration", def->name);
        return 0;
    case NO_REGISTRY:
        break;
    }
    return install_locally(ctx, def, saved_next);
}

}
