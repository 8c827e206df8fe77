#include "programs/inspect/repair.h"

#include "sections/block.h"
#include "sections/block_layout.h"

namespace {

/* A GST load takes every byte behind the native end as the block, so a
   block followed by anything fails its size check there. The block's own
   size field says where it ends; when the bytes up to there are a valid
   block, only what follows is in the way. */
uint32_t sound_gst_prefix(const FileReport &r, uint32_t *sections) {
    if (r.kind != KIND_GST || !r.block_read || r.magic != MAGIC_WHOLE || r.damage.rule == RULE_GST_WORD ||
        r.block_size < META_HEADER_SIZE)
        return 0;
    uint32_t size = rp4_u32(r.bytes + META_SIZE_AT);
    if (size < META_HEADER_SIZE || size >= r.block_size) return 0;
    parsed_section found[SECTION_SLOTS];
    *sections = parse_block(r.bytes, size, found);
    return *sections != 0 ? size : 0;
}

}  // namespace

RepairPlan plan_repair(const FileReport &r) {
    RepairPlan plan;
    plan.keep = r.size;
    if (!r.recognised() || !r.damaged()) return plan;
    uint32_t sections = 0;
    if (uint32_t size = sound_gst_prefix(r, &sections)) {
        plan.action = REPAIR_CUT_TRAILING;
        plan.keep = (uint64_t)r.native_end + size;
        plan.block_size = size;
        plan.sections = sections;
        return plan;
    }
    plan.action = REPAIR_CUT_BLOCK;
    plan.keep = r.native_end;
    return plan;
}
