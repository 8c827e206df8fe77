/*
 * Feeds the table from patches/table.h, J5_DEF_ROWS records long, to j5_apply_defs.
 */
#include "engine/apply.h"
#include "patches/table.h"

extern "C" int J5_CDECL J5_Apply(const j5_apply_ctx *ctx) {
    return j5_apply_defs(ctx, defs, J5_DEF_ROWS);
}
