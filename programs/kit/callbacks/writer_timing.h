/* Each writer timed alone: trailmark calls a stand-in of the kit's, which
   calls the plugin's writer between two clock readings, on the slot's
   fenced buffer (writer_fence.h). trailmark's own work on the block
   (preparing it, copying the bytes) and the stand-in's copy into it are
   outside them. */
#ifndef TRAILMARK_TOOLS_KIT_WRITER_TIMING_H
#define TRAILMARK_TOOLS_KIT_WRITER_TIMING_H

#include "trailmark_sections.h"

/* A stand-in slot for writer: its number, or -1 (null writer, or every
   slot taken: trailmark then calls the writer itself). */
int writer_timing_wrap(section_writer writer);
/* What to register in place of writer: the slot's stand-in, or writer. */
section_writer writer_timing_stand_in(int slot, section_writer writer);
/* The registration was refused: the slot is free again. */
void writer_timing_release(int slot);
/* The time of the writer call that returned last, once: true with
   *microseconds set when one was timed since the previous take. */
bool writer_timing_take(long *microseconds);

#endif
