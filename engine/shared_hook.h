#ifndef TRAILMARK_ENGINE_SHARED_HOOK_H
#define TRAILMARK_ENGINE_SHARED_HOOK_H

#include "engine/def.h"
#include "host/loader_abi.h"

J5_BEGIN_C

/* 1 when the len bytes are a run of whole instructions that a trampoline can
   run unchanged (PUSH r32, MOV EBP,ESP, SUB ESP,imm8/imm32); else 0. */
int prologue_decodes(const uint8_t *code, uint32_t len);
/* Kinds 7 and 8: through a loader's shared-hook registry, else locally.
   1 when installed. */
int install_shared_hook(const j5_apply_ctx *ctx, const j5_def *def);

J5_END_C

#endif
