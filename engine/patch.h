#ifndef TRAILMARK_ENGINE_PATCH_H
#define TRAILMARK_ENGINE_PATCH_H

#include "engine/def.h"
#include "host/loader_abi.h"

J5_BEGIN_C

/* Name for messages: the record's, or "?". */
const char *def_name(const j5_def *def);
/* The len bytes at the site match the record's expect (or it has none). */
int site_matches(const j5_apply_ctx *ctx, const j5_def *def);
/* Kind 3. 1 when applied. */
int apply_bytes(const j5_apply_ctx *ctx, const j5_def *def);
/* Kinds 1, 2, 5, 6. 1 when applied. */
int apply_rel32(const j5_apply_ctx *ctx, const j5_def *def);
/* Opcode byte, rel32 to dest from the end of a 5-byte instruction at site,
   then NOP up to len (5..64). */
void build_rel32(uint8_t *out, uint8_t opcode, uintptr_t site, uintptr_t dest, uint32_t len);

J5_END_C

#endif
