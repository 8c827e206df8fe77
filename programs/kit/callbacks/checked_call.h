/* The stand-ins call each plugin writer and reader through this, with the
   C calling convention done by hand, so that a callback of another
   convention is found by what it does rather than guessed from a crash
   after it: one that pops its own arguments (__stdcall, the /Gz default)
   returns with the stack higher than it was called with, which the call
   measures and puts right; one that takes its first two arguments in ECX
   and EDX (__fastcall, /Gr) finds there CHECKED_CALL_POISON, an address
   no process can use, and faults at it (fence_fault.cpp names that). */
#ifndef TRAILMARK_TOOLS_KIT_CHECKED_CALL_H
#define TRAILMARK_TOOLS_KIT_CHECKED_CALL_H

#include <cstdint>

struct FenceOwner;

/* In ECX and EDX at the call; a fault within 64 KiB of it is a
   __fastcall callback's. */
const uint32_t CHECKED_CALL_POISON = 0xFA570000u;

/* Calls fn(args[0], ..., args[count - 1]) as a C function returning a
   32-bit value; a callback that popped bytes of its own is complained of
   (fence_complaint.h), naming its role ("writer", "reader") and owner. */
uint32_t checked_call(const void *fn, const uint32_t *args, uint32_t count, const char *role, const FenceOwner &owner);

#endif
