/* Each writer writes into a buffer of exactly its capacity that ends where
   memory stops being accessible (fenced_region.h), not into trailmark's
   block: a write past the capacity faults at once, in the writer, where
   in the game it would overwrite the next section unnoticed. The writer's
   stand-in (writer_timing.h) copies what the writer returned into
   trailmark's block, so trailmark gets the same bytes through its own
   path. The WRITER_FENCE_BEFORE bytes before the buffer hold a pattern: a
   write there, which in the game lands in the section's own header (up
   to 72 bytes back, written by trailmark afterwards) or further back in
   the previous section, is found when the writer returns (complaint,
   fence_complaint.h). One buffer per stand-in slot, kept across saves. */
#ifndef TRAILMARK_TOOLS_KIT_WRITER_FENCE_H
#define TRAILMARK_TOOLS_KIT_WRITER_FENCE_H

#include <cstdint>

#include "trailmark_sections.h"

struct FenceOwner;

const uint32_t WRITER_FENCE_BEFORE = 4096;

/* The slot's writer registered: kind "rp4" or "gst", trailmark's name. */
void writer_fence_name(int slot, const char *kind, const char *name, section_writer writer);
/* The slot's buffer for this call, zeroed as trailmark zeroes its own
   (no stale bytes behind a short write); null when the slot is in use on
   another thread or no memory is to be had: the writer then gets dest. */
uint8_t *writer_fence_open(int slot, uint32_t capacity);
/* The writer returned written: the bytes go to dest when they fit; more
   than the capacity is left for trailmark to refuse. */
void writer_fence_close(int slot, uint8_t *dest, uint32_t capacity, uint32_t written);

/* Whose writer the slot stands for. */
const FenceOwner *writer_fence_owner(int slot);

/* A fault at address in a writer's buffer or past it: true with the
   section's owner and the offset into the buffer (capacity or more: past
   it). Safe in an exception filter. */
struct FenceOwner;
bool writer_fence_at(uint32_t address, const FenceOwner **owner, uint32_t *capacity, uint32_t *offset);

#endif
