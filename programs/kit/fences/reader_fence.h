/* Each reader reads a copy of its view that ends where memory stops being
   accessible (fenced_region.h), and that stays inaccessible once the
   reader has returned: a read past `length` faults in every scenario, not
   only under reader-fuzz, and so does a reader that kept view->data (or
   view) and reads it in a later callback, where in the game it would read
   whatever trailmark's freed buffer holds by then. The kit registers a
   stand-in for each reader (registration_hook.h) that copies the view's
   bytes, version and record into the slot's region and calls the reader
   with that copy. Two regions per slot, used in turn, so that the
   reader's next call does not open the one its previous call was shown. */
#ifndef TRAILMARK_TOOLS_KIT_READER_FENCE_H
#define TRAILMARK_TOOLS_KIT_READER_FENCE_H

#include <cstdint>

#include "trailmark_sections.h"

struct FenceOwner;

/* A stand-in slot for reader, or -1 (null reader, or every slot taken:
   trailmark then calls the reader itself). */
int reader_fence_wrap(rp4_reader reader);
int reader_fence_wrap(gst_reader reader);
/* What to register in place of reader: the slot's stand-in, or reader. */
rp4_reader reader_fence_stand_in(int slot, rp4_reader reader);
gst_reader reader_fence_stand_in(int slot, gst_reader reader);
/* The registration was refused: the slot is free again. */
void reader_fence_release(int slot);
/* The registration succeeded: kind "rp4" or "gst", trailmark's name, the
   plugin's reader. */
void reader_fence_name(int slot, const char *kind, const char *name, const void *reader);

/* While off, readers are handed trailmark's own view. reader-fuzz's first
   delivery, which only learns which sections have a reader, runs so: a
   reader that reads past its view then fails on a case, which is kept for
   --replay, rather than before any. */
void reader_fence_on(bool on);

/* reader-fuzz hands its cases to a reader from inside trailmark's own
   delivery: when trailmark calls a stand-in, the hook is called first,
   with the slot and everything trailmark passes (gst: whether the reader is
   a GST one). When it returns true, the reader is then handed trailmark's
   view without the fence, as reader-fuzz's first delivery hands it. */
typedef bool (*reader_fence_hook_fn)(int slot, bool gst, int status, const section_view *view, void *native, void *tail,
                                     int commit);
void reader_fence_hook(reader_fence_hook_fn hook);
/* The slot of the stand-in registered for section name of kind ("rp4",
   "gst"), or -1: trailmark calls that reader itself. */
int reader_fence_slot(const char *kind, const char *name);
/* The file name of the module whose reader the slot stands for, or "". */
const char *reader_fence_plugin(int slot);
/* Calls the slot's reader with view through its fence, as its stand-in
   does (rp4 slots ignore native, tail and commit and answer 1). */
int reader_fence_call(int slot, int status, const section_view *view, void *native, void *tail, int commit);

/* A fault at address in a view's copy or past its end: true with the
   section's owner, the view's length, the offset from the view's first
   byte (negative: the record or version before it) and whether its reader
   had returned. Safe in an exception filter. */
bool reader_fence_at(uint32_t address, const FenceOwner **owner, uint32_t *length, int32_t *offset, bool *returned);

#endif
