/* Memory whose end is a page boundary with nothing accessible behind it:
   bytes placed at the end of a region fault at the first access past
   them. The region is one reservation: committed pages, then GUARD bytes
   reserved and never committed, so an access up to GUARD bytes past the
   end faults there too, not only one within the first page. Regions are
   kept and reused: a callback costs no reservation once its region is big
   enough. */
#ifndef TRAILMARK_TOOLS_KIT_FENCED_REGION_H
#define TRAILMARK_TOOLS_KIT_FENCED_REGION_H

#include <cstdint>

const uint32_t FENCE_GUARD = 0x10000;

struct FencedRegion {
    uint8_t *base;  /* the reservation, or null */
    uint32_t room;  /* committed bytes from base; the guard follows */
    bool retired;   /* no access until the next open */
};

/* Read-write room for size bytes that end at the region's end: their
   first byte, or null when the memory cannot be had. A retired region is
   opened again; one too small is replaced. */
uint8_t *region_open(FencedRegion *region, uint32_t size);
/* The whole region no-access until the next region_open. */
void region_retire(FencedRegion *region);
/* Whether address lies in the region or its guard, with its offset from
   the region's end (negative inside, 0 and up in the guard). Plain
   arithmetic: safe in an exception filter. */
bool region_offset(const FencedRegion *region, uint32_t address, int32_t *from_end);

#endif
