/*
 * Routes each patch record by kind to the shared-hook, byte or rel32 installer. DEF_SKIP counts as
 * applied, while an unknown kind counts as a failure and so ends the run.
 */
#include "engine/apply.h"

#include "host/globals.h"
#include "engine/patch.h"
#include "engine/shared_hook.h"

namespace {

int apply_def(const j5_apply_ctx *ctx, const j5_def *def) {
    switch (def->kind) {
    case DEF_SKIP:
        return 1;
    case DEF_HOOK_CALL:
    case DEF_HOOK_ENTRY:
        return install_shared_hook(ctx, def);
    case DEF_BYTES:
        return apply_bytes(ctx, def);
    case DEF_CALL:
    case DEF_JMP:
    case DEF_POOL_CALL:
    case DEF_POOL_JMP:
        return apply_rel32(ctx, def);
    default:
        return 0;
    }
}

}  // namespace

extern "C" int j5_apply_defs(const j5_apply_ctx *ctx, const j5_def *defs, uint32_t count) {
    // A zero base is refused because the installers compute site addresses as base + rva.
    if (ctx == nullptr || ctx->abi != J5_APPLY_ABI || ctx->base == 0) return 0;
    j5_bind_host(ctx);
    for (uint32_t i = 0; i < count; ++i)
        if (!apply_def(ctx, &defs[i])) return 0;
    return 1;
}
