/* repair: the least change that makes a file load again. What is sound
   stays: the game's content always, and trailmark's block when it is
   intact but followed by bytes the load would take for part of it. */
#ifndef TRAILMARK_TOOLS_INSPECT_REPAIR_H
#define TRAILMARK_TOOLS_INSPECT_REPAIR_H

#include <stdint.h>

#include "programs/inspect/inspect.h"

enum RepairAction {
    REPAIR_NONE,          /* the file loads as it is */
    REPAIR_CUT_TRAILING,  /* an intact block with bytes behind it: the bytes go */
    REPAIR_CUT_BLOCK      /* a damaged or torn block: it goes, as strip does */
};

struct RepairPlan {
    RepairAction action = REPAIR_NONE;
    uint64_t keep = 0;        /* bytes kept from the file's start */
    uint32_t block_size = 0;  /* REPAIR_CUT_TRAILING: the block kept */
    uint32_t sections = 0;    /* REPAIR_CUT_TRAILING: its sections */
};

/* What repair does to a recognised file. */
RepairPlan plan_repair(const FileReport &r);

#endif
