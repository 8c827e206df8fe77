#ifndef TRAILMARK_ENGINE_APPLY_H
#define TRAILMARK_ENGINE_APPLY_H

#include "engine/def.h"
#include "host/loader_abi.h"

J5_BEGIN_C

/* Checks the context, binds the host, then applies the records in order and
   stops at the first that fails. 1 when all were applied. */
int j5_apply_defs(const j5_apply_ctx *ctx, const j5_def *defs, uint32_t count);

J5_EXPORT int J5_CDECL J5_Apply(const j5_apply_ctx *ctx);

J5_END_C

#endif
