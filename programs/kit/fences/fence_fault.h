/* A crash at a fence told in words: an access past a writer's capacity,
   past the end of a reader's view, or to a view after its reader
   returned (writer_fence.h, reader_fence.h), naming the section and the
   plugin; an access through the poison a __fastcall callback takes for
   its arguments (checked_call.h). */
#ifndef TRAILMARK_TOOLS_KIT_FENCE_FAULT_H
#define TRAILMARK_TOOLS_KIT_FENCE_FAULT_H

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

/* The words for a fault at a fence (fault_address.h), or "" for any
   other. Fixed buffers only: it runs while the crashed thread may hold
   any lock. */
const char *fence_fault_text(const EXCEPTION_RECORD &crash, const CONTEXT &context);

#endif
