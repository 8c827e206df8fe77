/* The file a reader-fuzz case leaves for --replay, written only when it is
   needed. Cases handed to a reader in memory (reader_fuzz.h) cost no file
   each; the case that crashes, or that runs long enough to be a hang in
   the making, is written by the worker's main thread: after the crash,
   while the crashed thread waits, or while the case still runs. Its file
   is the one the real restore or load would have read: the native part,
   then a valid block whose only section is the case. */
#ifndef TRAILMARK_TOOLS_KIT_CASE_KEEPER_H
#define TRAILMARK_TOOLS_KIT_CASE_KEEPER_H

#include <cstdint>

/* The case about to be handed to its reader. The memory stays the
   caller's and must stay put until keeper_clear; the strings are copied
   (path up to 1023 bytes, name and version up to 31). */
struct KeptCase {
    const char *path;
    const uint8_t *native;
    uint32_t native_size;
    const char *name, *version;
    uint32_t format;
    const uint8_t *data;
    uint32_t length;
};
void keeper_set(const KeptCase &kept);
/* The case returned. */
void keeper_clear();

/* From the worker's main thread: writes the file of the case now handed
   over, once, when it has run at least ms milliseconds (0: at once).
   kernel32 calls only, no allocation of the kit's: the reader may have
   crashed holding the C runtime's or the heap's lock. */
void keeper_write_if_running(uint32_t ms);

#endif
