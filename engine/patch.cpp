/*
 * Writes plain byte patches and 5-byte relative calls or jumps into host code. Both appliers
 * compare the site with the record's expected bytes before they hand the replacement to
 * ctx->write, and they pass its zero result on as failure. build_rel32 only fills a buffer, so the
 * shared hooks use it too.
 */
#include "engine/patch.h"

#include <string.h>

#include "engine/hex_match.h"

namespace {

const uint8_t OP_CALL = 0xE8, OP_JMP = 0xE9, OP_NOP = 0x90;

}  // namespace

extern "C" {

const char *def_name(const j5_def *def) { return def->name ? def->name : "?"; }

int site_matches(const j5_apply_ctx *ctx, const j5_def *def) {
    if (def->expect == nullptr) return 1;
    if (j5sdk_hex_match((const uint8_t *)(ctx->base + def->rva), def->len, def->expect)) return 1;
    ctx->log("def %s: expected mismatch @ RVA 0x%X", def_name(def), (unsigned)def->rva);
    return 0;
}

void build_rel32(uint8_t *out, uint8_t opcode, uintptr_t site, uintptr_t dest, uint32_t len) {
    // The displacement counts from the next instruction: site 0x1000 and dest 0x2000 give 0x2000 -
    // 0x1005 = 0xFFB. A backward target wraps to the two's complement of a negative rel32.
    uint32_t rel = (uint32_t)dest - (uint32_t)(site + J5_REL32_LEN);
    out[0] = opcode;
    memcpy(out + 1, &rel, 4); /* x86 is little-endian */
    memset(out + J5_REL32_LEN, OP_NOP, len - J5_REL32_LEN);
}

int apply_bytes(const j5_apply_ctx *ctx, const j5_def *def) {
    if (!site_matches(ctx, def)) return 0;
    return ctx->write(def->rva, def->bytes, def->len, def->name) != 0;
}

int apply_rel32(const j5_apply_ctx *ctx, const j5_def *def) {
    // The lower bound keeps len - 5 in build_rel32 from wrapping; the upper one keeps the NOP fill
    // inside buf.
    if (def->len < J5_REL32_LEN || def->len > J5_PATCH_MAX) return 0;
    if (!site_matches(ctx, def)) return 0;
    uint32_t end = (uint32_t)(ctx->base + def->rva + J5_REL32_LEN);
    bool pooled = def->kind == DEF_POOL_CALL || def->kind == DEF_POOL_JMP;
    uint32_t dest;
    if (pooled) {
        if (ctx->pool == 0) {
            ctx->log("def %s: pool target but no pool allocated", def_name(def));
            return 0;
        }
        // Here target is an offset into the pool, not an address.
        dest = (uint32_t)(ctx->pool + (uintptr_t)def->target);
    } else {
        dest = (uint32_t)(uintptr_t)def->target;
    }
    int64_t distance = (int64_t)dest - (int64_t)end;
    if (distance < INT32_MIN || distance > INT32_MAX) {
        ctx->log("def %s: rel32 unreachable", def_name(def));
        return 0;
    }
    uint8_t buf[J5_PATCH_MAX];
    bool call = def->kind == DEF_CALL || def->kind == DEF_POOL_CALL;
    build_rel32(buf, call ? OP_CALL : OP_JMP, ctx->base + def->rva, dest, def->len);
    return ctx->write(def->rva, buf, def->len, def->name) != 0;
}

}
