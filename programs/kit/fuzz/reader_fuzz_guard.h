/* trailmark's block buffers before a no-access page, for reader-fuzz. The
   kit is the loader, so it can point trailmark.j5p's HeapAlloc and
   HeapFree imports at its own allocator: while the guard is on, every
   buffer trailmark allocates ends exactly where a no-access page begins.
   A block's last section ends where the buffer ends (RP4: the buffer is
   the block; GST: the whole file, with the block at its end), so a reader
   that reads one byte past `length` faults. */
#ifndef TRAILMARK_TOOLS_KIT_READER_FUZZ_GUARD_H
#define TRAILMARK_TOOLS_KIT_READER_FUZZ_GUARD_H

#include <cstdint>

/* Redirects the imports once; null when done, else why it cannot. */
const char *guard_install();
void guard_on(bool on);
/* Buffers placed before a no-access page so far, and the size of the last. */
uint32_t guard_placed();
uint32_t guard_last_size();

#endif
